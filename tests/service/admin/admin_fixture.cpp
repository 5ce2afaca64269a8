/*
 * Gives each administration test its own pair of databases and a service wired to the sqlite
 * repositories. SetUp opens both files, migrates them, seeds the master one and then builds the
 * service, so a test starts from the seeded rows. NewAdminServiceOn does the wiring from bare
 * handles; SeedFixtureData is both SetUp's seed and the reseed function handed to the service. The
 * row helpers use SQL on the handles, past the service, so a test can prepare states and check
 * results independently of it.
 */
#include "service/admin/admin_fixture.h"

#include "platform/db/migrate.h"
#include "platform/db/seed.h"
#include "repository/sqlite/cashier_repository.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/customer_repository.h"
#include "repository/sqlite/payment_method_repository.h"
#include "repository/sqlite/product_repository.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "repository/sqlite/stock_repository.h"

namespace pos::service::testing {

namespace {

db::SeedSettings Settings() {
  db::SeedSettings s;
  s.company_id = "CO1";
  s.company_name = "Heladería";
  s.branch_id = "B1";
  s.branch_name = "Centro";
  s.terminal_id = "T1";
  s.terminal_name = "Caja 1";
  return s;
}

}  // namespace

void AdminTest::SetUp() {
  mt_ = Must(db::OpenMtDB(dir_.File("pos-mt.db")));
  tx_ = Must(db::OpenTxDB(dir_.File("pos-tx.db")));
  POS_ASSERT_OK(db::MigrateMt(mt_));
  POS_ASSERT_OK(db::MigrateTx(tx_));
  POS_ASSERT_OK(SeedFixtureData(mt_));
  admin_ = NewService();
}

// The service goes first, because it was built on the two handles closed after it.
void AdminTest::TearDown() {
  admin_.reset();
  mt_.Close();
  tx_.Close();
}

std::shared_ptr<AdminService> NewAdminServiceOn(const db::MtDB& mt, const db::TxDB& tx,
                                                const std::string& backup_dir, ReseedFunc reseed) {
  AdminRepositories repos;
  repos.products = std::make_shared<sqlite::ProductRepository>(mt);
  repos.categories = std::make_shared<sqlite::CategoryRepository>(mt);
  repos.cashiers = std::make_shared<sqlite::CashierRepository>(mt);
  repos.stock = std::make_shared<sqlite::StockRepository>(mt);
  repos.customers = std::make_shared<sqlite::CustomerRepository>(mt);
  repos.payment_methods = std::make_shared<sqlite::PaymentMethodRepository>(mt);
  repos.shifts = std::make_shared<sqlite::ShiftRepository>(tx);
  repos.promotions = std::make_shared<sqlite::PromotionRepository>(mt, tx);
  auto admin = std::make_shared<AdminService>(std::move(repos));
  admin->SetDB(mt, tx);
  admin->SetTxDBPath(tx.Path());
  admin->SetBackupDir(backup_dir);
  // An empty function is not installed at all, so a caller can pass null to get a service without
  // a reseed.
  if (reseed) admin->SetReseedFunc(std::move(reseed));
  return admin;
}

Status SeedFixtureData(const db::MtDB& mt) {
  const db::SeedSettings seed = Settings();
  return db::SeedOperationalData(mt, &seed);
}

// Without the transaction handle a default-constructed TxDB goes in its place, and it reaches the
// shift and promotion repositories as well as SetDB.
std::shared_ptr<AdminService> AdminTest::NewService(bool with_tx) {
  return NewAdminServiceOn(mt_, with_tx ? tx_ : db::TxDB(), dir_.File("bk"), SeedFixtureData);
}

// A failed query is recorded as a test failure and gives -1, a value no COUNT(*) returns.
int64_t AdminTest::Count(const db::Database& d, std::string_view sql) {
  auto n = d.QueryInt(sql);
  EXPECT_TRUE(n) << sql << ": " << (n ? "" : n.error().Message());
  return n.value_or(-1);
}

// The ASSERT leaves this helper only: after a failed script the calling test goes on, with the
// failure recorded.
void AdminTest::Exec(const db::Database& d, std::string_view sql) {
  auto st = d.WithConn([&](db::Conn& c) { return c.ExecScript(sql); });
  ASSERT_TRUE(st) << sql << ": " << st.error().Message();
}

void AdminTest::AddCategory(const std::string& id, const std::string& name, bool active) {
  POS_ASSERT_OK(
      mt_.Exec("INSERT INTO categories (id, name, sort_order, is_active) VALUES (?, ?, 10, ?)", id,
               name, active));
}

// Writes no stock row and no movement, unlike a product made through the service.
// CategoryMembership relies on the sort order of 7.
void AdminTest::AddProduct(const std::string& id, const std::string& category_id,
                           const std::string& sku, const std::string& barcode) {
  POS_ASSERT_OK(mt_.Exec(
      "INSERT INTO products (id, category_id, sku, barcode, name, price, is_active, sort_order) "
      "VALUES (?, ?, ?, ?, ?, 100000, 1, 7)",
      id, category_id, sku, barcode, "Producto " + id));
}

}  // namespace pos::service::testing
