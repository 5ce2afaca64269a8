// The sale store after the payment: a master database that another program holds, or that
// refuses the sale's counters, neither refuses nor holds up a stored sale, which then owes its
// stock and promotion counts until they are written exactly once; and a power cut right after a
// few sales takes back none of the stock movements and counts of the sales it leaves stored.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "core/checkout/shift_gate.h"
#include "repository/sqlite/checkout_store.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "repository/sqlite/tx_fixture.h"

namespace pos::sqlite::txtest {
namespace {

namespace fs = std::filesystem;

// ---- a file system that remembers, for each log file, its length at its last flush ----

// What a power cut keeps of a file is what was flushed: the length of each "-wal" file at its
// last xSync, recorded by a VFS that forwards everything to the default one.
class FlushedLengths {
 public:
  static FlushedLengths& Get() {
    static FlushedLengths lengths;
    return lengths;
  }
  // Makes the recording VFS the default for connections opened from now on.
  void Install() {
    std::call_once(once_, [this] {
      real_ = sqlite3_vfs_find(nullptr);
      vfs_ = *real_;
      vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
      vfs_.zName = "flushed-lengths";
      vfs_.pAppData = real_;
      vfs_.xOpen = &Open;
      ASSERT_EQ(sqlite3_vfs_register(&vfs_, 1), SQLITE_OK);
    });
  }
  // -1 when the file was never flushed.
  int64_t At(const std::string& path) {
    std::lock_guard lock(mu_);
    auto it = synced_.find(std::filesystem::weakly_canonical(path).string());
    return it == synced_.end() ? -1 : it->second;
  }

 private:
  struct alignas(8) File {
    sqlite3_file base;
    sqlite3_file* real;
    std::string* path;  // set only for "-wal" files
  };
  static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                  int* out_flags) {
    auto* real_vfs = static_cast<sqlite3_vfs*>(vfs->pAppData);
    auto* f = reinterpret_cast<File*>(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->path = nullptr;
    const int rc = real_vfs->xOpen(real_vfs, name, f->real, flags, out_flags);
    if (f->real->pMethods == nullptr) return rc;
    if (name != nullptr && (flags & SQLITE_OPEN_WAL) != 0) f->path = new std::string(name);
    f->base.pMethods = &kMethods;
    return rc;
  }
  static int Close(sqlite3_file* f) {
    delete reinterpret_cast<File*>(f)->path;
    return Real(f)->pMethods->xClose(Real(f));
  }
  static int Sync(sqlite3_file* f, int flags) {
    const int rc = Real(f)->pMethods->xSync(Real(f), flags);
    const std::string* path = reinterpret_cast<File*>(f)->path;
    sqlite3_int64 size = 0;
    if (rc == SQLITE_OK && path != nullptr &&
        Real(f)->pMethods->xFileSize(Real(f), &size) == SQLITE_OK) {
      std::lock_guard lock(Get().mu_);
      Get().synced_[std::filesystem::weakly_canonical(*path).string()] = size;
    }
    return rc;
  }

  static constexpr sqlite3_io_methods kMethods = {
      3,
      &Close,
      [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
        return Real(f)->pMethods->xRead(Real(f), b, n, o);
      },
      [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        return Real(f)->pMethods->xWrite(Real(f), b, n, o);
      },
      [](sqlite3_file* f, sqlite3_int64 size) {
        return Real(f)->pMethods->xTruncate(Real(f), size);
      },
      &Sync,
      [](sqlite3_file* f, sqlite3_int64* size) {
        return Real(f)->pMethods->xFileSize(Real(f), size);
      },
      [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
      [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
      [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
      [](sqlite3_file* f, int op, void* arg) {
        return Real(f)->pMethods->xFileControl(Real(f), op, arg);
      },
      [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
      [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
      [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
      },
      [](sqlite3_file* f, int offset, int n, int flags) {
        return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
      },
      [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
      [](sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); },
      [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
        return Real(f)->pMethods->xFetch(Real(f), o, n, out);
      },
      [](sqlite3_file* f, sqlite3_int64 o, void* p) {
        return Real(f)->pMethods->xUnfetch(Real(f), o, p);
      },
  };

  std::once_flag once_;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  std::mutex mu_;
  std::map<std::string, int64_t> synced_;
};

// ---- the fixture ----

class CheckoutStoreTest : public TxRepoTest {
 protected:
  void SetUp() override {
    TxRepoTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Seed());
  }

  void Seed() {
    ASSERT_TRUE(ShiftRepository(tx_db_).Create(MakeShift("shift-1", "term-1", At(-3600))));
    Exec(mt_db_, "INSERT INTO categories (id, name) VALUES ('cat', 'Bebidas')");
    Exec(mt_db_,
         "INSERT INTO products (id, category_id, sku, name, price) VALUES "
         "('agua', 'cat', 'SKU-agua', 'Agua', 1000)");
    Exec(mt_db_,
         "INSERT INTO stock (id, product_id, stock_fisico, stock_logico) VALUES "
         "('s-agua', 'agua', 10, 10)");
    auto st = PromotionRepository(mt_db_, tx_db_).Create(MakePromotion("promo-1", "Diez", 1));
    ASSERT_TRUE(st) << st.error().Message();
    Exec(mt_db_, "UPDATE promotions SET usage_count = 0, usage_limit = 0");
  }

  std::unique_ptr<CheckoutStore> Store() const {
    CheckoutStoreOptions options;
    options.deduct_stock = true;
    return std::make_unique<CheckoutStore>(tx_db_, mt_db_, options);
  }

  // A sale of one water with the promotion, which counts a use.
  static checkout::SaleRecord Record(const std::string& id, int n) {
    checkout::SaleRecord r;
    r.sale = MakeSale(id, At(n));
    r.sale.folio_number = n;
    r.promotion_uses = {{"promo-1", "Diez", 0, 0}};
    r.stock_uses = {{"agua", 1, ""}};
    return r;
  }

  int64_t Int(const db::Database& d, const std::string& sql, const std::string& arg = "") const {
    auto n = arg.empty() ? d.QueryInt(sql) : d.QueryInt(sql, arg);
    EXPECT_TRUE(n) << sql << ": " << n.error().Message();
    return n.value_or(-1);
  }
  // Every stored sale has its one stock movement and its one counted use, and nothing more.
  void ExpectEachSalePaidOnce(const std::vector<std::string>& sales) {
    const auto n = static_cast<int64_t>(sales.size());
    EXPECT_EQ(Count(tx_db_, "sales"), n);
    for (const std::string& id : sales) {
      EXPECT_EQ(Int(mt_db_, "SELECT COUNT(*) FROM stock_history WHERE reference_id = ?", id), 1)
          << id;
    }
    EXPECT_EQ(Count(mt_db_, "stock_history"), n);
    EXPECT_EQ(Int(mt_db_, "SELECT stock_fisico FROM stock WHERE product_id = 'agua'"), 10 - n);
    EXPECT_EQ(Int(mt_db_, "SELECT usage_count FROM promotions WHERE id = 'promo-1'"), n);
  }
};

// Another program's write lock on the master data outlasts the sale's wait, or the master data
// refuses the counter: the sale is stored with what it owes, and once the master data takes
// writes again the next sale writes both sales' stock and counts, each once; a later start
// writes nothing twice.
TEST_F(CheckoutStoreTest, AMasterDatabaseThatKeepsTheSaleOutLeavesItStoredAndOwed) {
  struct Case {
    const char* name;
    bool held;  // else a trigger refuses the counter
  };
  for (const Case c :
       {Case{"held by another program", true}, Case{"refusing the counter", false}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto store = Store();
    sqlite3* other = nullptr;
    if (c.held) {
      ASSERT_EQ(sqlite3_open(mt_db_.Path().c_str(), &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
      Exec(mt_db_,
           "CREATE TRIGGER refuse BEFORE UPDATE ON promotions BEGIN "
           "SELECT RAISE(ABORT, 'forced failure'); END");
    }
    log::Capture logs;
    auto kept_out = store->StoreSale(Record("sale-1", 1));
    ASSERT_TRUE(kept_out) << kept_out.error().Message();
    EXPECT_TRUE(
        logs.Contains("Error: [checkout] la venta sale-1 se guarda sin sus usos de "
                      "promoción ni su descuento de stock"))
        << logs.Text();
    EXPECT_EQ(Count(tx_db_, "sales"), 1);
    EXPECT_EQ(Int(tx_db_,
                  "SELECT COUNT(*) FROM sale_effects_pending WHERE sale_id = 'sale-1' "
                  "AND promotion_ids = '[\"promo-1\"]' AND stock_uses LIKE '%agua%'"),
              1);
    if (c.held) {
      ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(other);
    }
    EXPECT_EQ(Count(mt_db_, "stock_history"), 0);
    EXPECT_EQ(Int(mt_db_, "SELECT usage_count FROM promotions WHERE id = 'promo-1'"), 0);
    if (!c.held) Exec(mt_db_, "DROP TRIGGER refuse");

    auto next = store->StoreSale(Record("sale-2", 2));
    ASSERT_TRUE(next) << next.error().Message();
    EXPECT_TRUE(
        logs.Contains("la venta sale-1 recibió ahora sus usos de promoción y su "
                      "descuento de stock"))
        << logs.Text();
    ExpectEachSalePaidOnce({"sale-1", "sale-2"});
    auto restarted = Store();
    ASSERT_TRUE(restarted->SettleOwed(true));
    ExpectEachSalePaidOnce({"sale-1", "sale-2"});
    EXPECT_EQ(Count(tx_db_, "sale_effects_pending"), 0);
  }
}

// A sale belongs to a shift open when it is stored. The store reads the shift in the sale's own
// write transaction: a close committed first, even one whose transaction was already running
// when the sale came to be stored, refuses the sale whole (no row, no stock, no count), and the
// shift keeps the figures its close counted.
TEST_F(CheckoutStoreTest, ASaleForAShiftClosedBeforeItsTransactionIsRefusedWhole) {
  auto store = Store();
  ASSERT_TRUE(store->StoreSale(Record("sale-1", 1)));

  // Another connection closes the shift inside its write transaction; the sale waits for it.
  sqlite3* closer = nullptr;
  ASSERT_EQ(sqlite3_open(tx_db_.Path().c_str(), &closer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(closer,
                         "BEGIN IMMEDIATE; UPDATE shifts SET status = 'closed', "
                         "total_transactions = 1 WHERE id = 'shift-1'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  Status late = Ok();
  std::thread sale([&] { late = store->StoreSale(Record("sale-2", 2)); });
  ASSERT_EQ(sqlite3_exec(closer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sale.join();
  sqlite3_close(closer);

  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(checkout::ErrShiftClosed())) << late.error().Message();
  EXPECT_EQ(late.error().Message(), "La jornada está cerrada: abra una nueva para cobrar");
  ExpectEachSalePaidOnce({"sale-1"});
  EXPECT_EQ(Int(tx_db_, "SELECT COUNT(*) FROM sale_effects_pending WHERE sale_id = 'sale-2'"), 0);
  EXPECT_EQ(Int(tx_db_, "SELECT total_transactions FROM shifts WHERE id = 'shift-1'"), 1);

  // A sale of another shift, still open, is stored as ever.
  ASSERT_TRUE(ShiftRepository(tx_db_).Create(MakeShift("shift-2", "term-1", At(0))));
  checkout::SaleRecord next = Record("sale-3", 3);
  next.sale.shift_id = "shift-2";
  auto stored = store->StoreSale(next);
  ASSERT_TRUE(stored) << stored.error().Message();
  ExpectEachSalePaidOnce({"sale-1", "sale-3"});
}

// A power cut right after a few sales keeps of each database's log what was flushed: every sale
// still stored finds its stock movement and counted use exactly once at the next start.
TEST_F(CheckoutStoreTest, APowerCutTakesBackNoStockOrCountOfAStoredSale) {
  // The sales' connections are opened through the recording file system.
  FlushedLengths::Get().Install();
  const std::string tx_path = tx_db_.Path(), mt_path = mt_db_.Path();
  tx_db_.Close();
  mt_db_.Close();
  auto tx = db::OpenTxDB(tx_path);
  auto mt = db::OpenMtDB(mt_path);
  ASSERT_TRUE(tx && mt);
  tx_db_ = *tx;
  mt_db_ = *mt;

  std::vector<std::string> sold;
  {
    auto store = Store();
    for (int i = 1; i <= 3; ++i) {
      sold.push_back("sale-" + std::to_string(i));
      ASSERT_TRUE(store->StoreSale(Record(sold.back(), i)));
    }
    // The power goes: the files as the disk holds them, each log cut back to its last flush.
    // Nothing of the running process is closed first (a close would write more).
    const fs::path cut = fs::path(dir_->path()) / "after-the-cut";
    fs::create_directories(cut);
    for (const std::string& path : {tx_path, mt_path}) {
      const fs::path name = fs::path(path).filename();
      fs::copy_file(path, cut / name);
      const int64_t flushed = FlushedLengths::Get().At(path + "-wal");
      if (flushed <= 0) continue;
      fs::copy_file(path + "-wal", cut / (name.string() + "-wal"));
      fs::resize_file(cut / (name.string() + "-wal"), static_cast<uintmax_t>(flushed));
    }
    tx = db::OpenTxDB((cut / fs::path(tx_path).filename()).string());
    mt = db::OpenMtDB((cut / fs::path(mt_path).filename()).string());
    ASSERT_TRUE(tx && mt);
    tx_db_.Close();
    mt_db_.Close();
  }
  tx_db_ = *tx;
  mt_db_ = *mt;
  auto next_start = Store();
  ASSERT_TRUE(next_start->SettleOwed(true));
  ExpectEachSalePaidOnce(sold);
  EXPECT_EQ(Count(tx_db_, "sale_effects_pending"), 0);
}

}  // namespace
}  // namespace pos::sqlite::txtest
