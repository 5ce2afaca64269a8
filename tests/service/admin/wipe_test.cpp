// The database wipe: copies first, both databases emptied, the seed and the catalogue back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "base/files.h"
#include "domain/payment_catalog.h"
#include "platform/db/conn.h"
#include "platform/db/maintenance_gate.h"
#include "service/admin/admin_fixture.h"

namespace pos::service::testing {
namespace {

namespace fs = std::filesystem;

class WipeTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    AddCategory("cat", "Helados");
    AddProduct("p1", "cat", "P1");
    POS_ASSERT_OK(admin_->AdjustStock("p1", 3, "adjustment", ""));
    Exec(mt_,
         "INSERT INTO payment_methods (id, code, label) VALUES ('pm-x', 'vale', 'Vale');"
         "INSERT INTO promotions (id, name, type) VALUES ('pr1', 'Promo', 'percentage');");
    Exec(tx_,
         "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('s1', 'T1', 'c1');"
         "INSERT INTO sales (id, shift_id, cashier_id, terminal_id, folio_number) "
         "VALUES ('v1', 's1', 'c1', 'T1', 1);");
    POS_ASSERT_OK(admin_->ReloadPaymentCatalog());
  }

  std::vector<fs::path> Backups() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_.File("bk"), ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<std::string> SeededCodes() {
    return Must(mt_.QueryList("SELECT code FROM payment_methods ORDER BY code",
                              [](db::Row& r) { return r.Text(0); }));
  }
};

TEST_F(WipeTest, EmptiesBothAfterCopyingThemAndReseeds) {
  // Every table the file holds, whatever its name.
  Exec(mt_,
       "CREATE TABLE \"odd \"\"name\"\"\" (v INTEGER); INSERT INTO \"odd \"\"name\"\"\" VALUES "
       "(1);");
  auto message = Must(admin_->WipeDatabase());
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM \"odd \"\"name\"\"\""), 0);

  const auto copies = Backups();
  ASSERT_EQ(copies.size(), 2u);
  for (const fs::path& copy : copies) {
    EXPECT_NE(message.find(copy.string()), std::string::npos) << message;
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << copy;
  }
  EXPECT_EQ(message.rfind("Base de datos borrada. Respaldos previos: ", 0), 0u) << message;
  // The copies hold the data as it was.
  const fs::path mt_copy =
      copies[0].filename().string().rfind("pos-mt", 0) == 0 ? copies[0] : copies[1];
  const fs::path tx_copy = mt_copy == copies[0] ? copies[1] : copies[0];
  auto old_mt = Must(db::OpenMtDB(mt_copy.string()));
  EXPECT_EQ(Must(old_mt.QueryInt("SELECT COUNT(*) FROM products")), 1);
  EXPECT_EQ(Must(old_mt.QueryInt("SELECT COUNT(*) FROM stock_history")), 1);
  old_mt.Close();
  auto old_tx = Must(db::OpenTxDB(tx_copy.string()));
  EXPECT_EQ(Must(old_tx.QueryInt("SELECT COUNT(*) FROM sales")), 1);
  old_tx.Close();

  for (const char* t : {"products", "categories", "stock", "stock_history", "promotions"}) {
    EXPECT_EQ(Count(mt_, std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
  }
  for (const char* t : {"sales", "shifts"}) {
    EXPECT_EQ(Count(tx_, std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
  }
  // Only the seeded payment methods are left, in the table and in the catalogue.
  const std::vector<std::string> seeded = SeededCodes();
  EXPECT_EQ(std::count(seeded.begin(), seeded.end(), "vale"), 0);
  EXPECT_FALSE(seeded.empty());
  EXPECT_FALSE(domain::LookupPaymentMethod("vale").is_active);
  for (const auto& m : domain::PaymentMethods()) EXPECT_NE(m.method, "vale");
  for (const std::string& code : seeded) EXPECT_TRUE(domain::LookupPaymentMethod(code).is_active);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM companies"), 1);
  EXPECT_TRUE(Must(admin_->ListProducts()).empty());

  // Foreign keys are on again on every pooled connection.
  for (int i = 0; i < 3; ++i) {
    auto lease = Must(mt_.Acquire());
    EXPECT_EQ(Must(lease->QueryInt("PRAGMA foreign_keys")), 1);
  }

  // A second wipe within the same second keeps the first copies.
  Must(admin_->WipeDatabase());
  EXPECT_EQ(Backups().size(), 4u);
}

TEST_F(WipeTest, AFailedCopyStopsTheWipe) {
  // The backup folder's place is taken by a file: no copy can be written.
  ASSERT_TRUE(mt_.Exec("SELECT 1"));
  FILE* f = std::fopen(dir_.File("bk").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const std::string before_mt = db::testing::Snapshot(*Must(mt_.Acquire()));
  const std::string before_tx = db::testing::Snapshot(*Must(tx_.Acquire()));
  auto r = admin_->WipeDatabase();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("respaldo previo: ", 0), 0u) << r.error().Message();
  EXPECT_EQ(db::testing::Snapshot(*Must(mt_.Acquire())), before_mt);
  EXPECT_EQ(db::testing::Snapshot(*Must(tx_.Acquire())), before_tx);

  auto unset = NewService();
  unset->SetBackupDir("");
  EXPECT_FALSE(unset->WipeDatabase());
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products"), 1);
}

TEST_F(WipeTest, AFailingTableLeavesThatDatabaseWholeAndTheMasterUnseeded) {
  Exec(tx_,
       "CREATE TRIGGER keep_sales BEFORE DELETE ON sales BEGIN "
       "SELECT RAISE(ABORT, 'forced failure'); END;");
  auto r = admin_->WipeDatabase();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "wiping sales: forced failure");
  EXPECT_EQ(Count(tx_, "SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(Count(tx_, "SELECT COUNT(*) FROM shifts"), 1);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products"), 0);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM payment_methods"), 0);  // not reseeded
  for (int i = 0; i < 3; ++i) {
    auto lease = Must(tx_.Acquire());
    EXPECT_EQ(Must(lease->QueryInt("PRAGMA foreign_keys")), 1);
  }
}

TEST_F(WipeTest, WithoutTheTransactionHandleOnlyTheMasterIsWiped) {
  auto master_only = NewService(/*with_tx=*/false);
  auto message = Must(master_only->WipeDatabase());
  EXPECT_EQ(Backups().size(), 1u) << message;
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products"), 0);
  EXPECT_GT(Count(mt_, "SELECT COUNT(*) FROM payment_methods"), 0);
  EXPECT_EQ(Count(tx_, "SELECT COUNT(*) FROM sales"), 1);

  AdminRepositories none;
  auto r = AdminService(none).WipeDatabase();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "database not configured");
}

TEST_F(WipeTest, AReseedFailureIsReported) {
  admin_->SetReseedFunc([](const db::MtDB&) -> Status { return Fail("config is required"); });
  auto r = admin_->WipeDatabase();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "reseed: config is required");
}

// A sale in progress holds the gate shared; the wipe gives up after its wait, touching nothing.
TEST_F(WipeTest, ASaleInProgressKeepsTheWipeOut) {
  std::promise<void> holding, release;
  std::thread sale([&] {
    auto hold = db::MaintenanceGate::Process().Shared();
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  auto r = admin_->WipeDatabase();
  const auto waited = std::chrono::steady_clock::now() - start;
  release.set_value();
  sale.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Error: hay una venta en curso, intente de nuevo");
  EXPECT_GE(waited, std::chrono::milliseconds(kWipeGateWaitMs));
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products"), 1);
}

// The pair of copies a wipe took puts both databases back, the columns the copies share, after
// copying what they hold now; a copy that cannot be applied changes neither.
TEST_F(WipeTest, ItsCopiesPutBothDatabasesBackOrNothingChanges) {
  POS_ASSERT_OK(admin_->WipeDatabase());
  const auto copies = Backups();
  ASSERT_EQ(copies.size(), 2u);
  const fs::path mt_copy =
      copies[0].filename().string().rfind("pos-mt", 0) == 0 ? copies[0] : copies[1];
  const fs::path tx_copy = mt_copy == copies[0] ? copies[1] : copies[0];
  // A column added since the copy was taken gets its default; the seeded rows go.
  Exec(mt_, "ALTER TABLE products ADD COLUMN added_later TEXT DEFAULT 'nuevo'");
  Exec(tx_, "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('s-new', 'T1', 'c1')");
  const int64_t seeded_methods = Count(mt_, "SELECT COUNT(*) FROM payment_methods");

  // Not a database: refused before anything is copied or changed.
  const std::string junk = dir_.File("bk/pos-tx-roto.sqlite3");
  ASSERT_TRUE(files::WriteAtomic(junk, "esto no es una base de datos", 0600));
  auto junk_refused = admin_->RestoreSafetyCopies(mt_copy.string(), junk);
  ASSERT_FALSE(junk_refused);
  EXPECT_EQ(junk_refused.error().Message(), "El archivo no es una copia de la base de datos");
  EXPECT_EQ(Backups().size(), 3u);
  // A database of something else in place of the transaction copy: the master data was
  // already refilled when the second fails, and neither changes.
  const std::string other = dir_.File("otra.sqlite3");
  {
    auto db = Must(db::OpenTxDB(other));
    Exec(db, "CREATE TABLE nada (x INTEGER)");
    db.Close();
  }
  auto refused = admin_->RestoreSafetyCopies(mt_copy.string(), other);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "El archivo no es una copia de la base de datos");
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products"), 0);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM payment_methods"), seeded_methods);
  EXPECT_EQ(Count(tx_, "SELECT COUNT(*) FROM shifts WHERE id = 's-new'"), 1);
  EXPECT_EQ(Count(mt_, "PRAGMA foreign_keys"), 1);
  // A database's first bytes and nothing of one behind them: refused at the first read.
  const std::string torn = dir_.File("bk/pos-tx-cabecera.sqlite3");
  ASSERT_TRUE(files::WriteAtomic(
      torn, std::string("SQLite format 3\0", 16) + std::string(4080, 'x'), 0600));
  auto torn_refused = admin_->RestoreSafetyCopies(mt_copy.string(), torn);
  ASSERT_FALSE(torn_refused);
  EXPECT_EQ(torn_refused.error().Message(), "El archivo no es una copia de la base de datos");
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM payment_methods"), seeded_methods);
  EXPECT_EQ(Count(tx_, "SELECT COUNT(*) FROM shifts WHERE id = 's-new'"), 1);
  auto missing = admin_->RestoreSafetyCopies(mt_copy.string(), dir_.File("bk/no-esta.sqlite3"));
  ASSERT_FALSE(missing);

  auto message = Must(admin_->RestoreSafetyCopies(mt_copy.string(), tx_copy.string()));
  EXPECT_EQ(message.rfind("Copia restaurada: ", 0), 0u) << message;
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM products WHERE id = 'p1' AND added_later = 'nuevo'"),
            1);
  EXPECT_EQ(Count(mt_, "SELECT stock_fisico FROM stock WHERE product_id = 'p1'"), 3);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM promotions WHERE id = 'pr1'"), 1);
  EXPECT_EQ(Count(tx_, "SELECT COUNT(*) FROM sales WHERE id = 'v1'"), 1);
  EXPECT_EQ(Count(tx_, "SELECT COUNT(*) FROM shifts WHERE id = 's-new'"), 0);
  // The payment catalogue was read again: the method only the copy holds is offered.
  EXPECT_EQ(domain::LookupPaymentMethod("vale").label, "Vale");
  // The connections went back with foreign keys on and nothing attached.
  EXPECT_EQ(Count(mt_, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM pragma_database_list"), 1);
  // What the databases held just before is copied too (the hand-made files lie there as well).
  EXPECT_EQ(Backups().size(), 10u);
}

}  // namespace
}  // namespace pos::service::testing
