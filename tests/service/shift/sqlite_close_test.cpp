// The shift service over the real repositories of a fresh transaction database.
#include <gtest/gtest.h>
#include "config/store.h"
#include "domain/fakes/cashier_repository.h"
#include "domain/payment_catalog.h"
#include "platform/db/db.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_declaration_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "service/shift/shift_service.h"
#include "support/migrated_databases.h"
#include "support/temp_dir.h"

namespace pos::service {
namespace {

// Only the cashiers come from a fake; shifts, sales, lines, payments and declarations go through
// tx_. The fixture keeps typed pointers to the repositories it hands to the service, so a test can
// store sales directly and read back what the service wrote.
class SqliteShiftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    auto dbs = ::pos::testing::OpenMigratedDatabases(dir_);
    // A failure here leaves SetUp early with tx_ and service_ still empty, which is why TearDown
    // tests tx_ before closing it.
    ASSERT_TRUE(dbs) << dbs.error().Message();
    tx_ = dbs->tx;
    // Nothing in this fixture uses the second database, so it is closed at once.
    dbs->mt.Close();

    domain::ResetPaymentMethodCatalog(domain::BuiltinPaymentMethods());
    config::Config cfg;
    cfg.terminal.id = "T-01";
    domain::Cashier ana;
    ana.id = "c-1";
    ana.name = "Ana";
    ana.is_active = true;
    cashiers_->rows.push_back(ana);

    ShiftServiceDeps deps;
    // The chained assignment gives the service and the fixture the same repository object.
    deps.shifts = shifts_ = std::make_shared<sqlite::ShiftRepository>(tx_);
    deps.cashiers = cashiers_;
    deps.sales = sales_ = std::make_shared<sqlite::SaleRepository>(tx_);
    deps.sale_items = items_ = std::make_shared<sqlite::SaleItemRepository>(tx_);
    deps.config = std::make_shared<config::ConfigStore>(cfg, dir_ + "/setup.json");
    deps.payments = payments_ = std::make_shared<sqlite::PaymentRepository>(tx_);
    deps.shift_payments = declarations_ =
        std::make_shared<sqlite::ShiftPaymentDeclarationRepository>(tx_);
    // No close store is set in deps, so this fixture covers a service that has only the separate
    // shift and declaration repositories.
    service_ = std::make_unique<ShiftService>(std::move(deps));
  }
  void TearDown() override {
    // The service goes first so that it no longer exists when its database is closed.
    service_.reset();
    if (tx_) tx_.Close();
  }

  // Stores a completed sale with one line and one payment. The sale is written first because the
  // other two rows refer to its id. A failed ASSERT leaves only this helper, and the calling test
  // runs on.
  void Sell(const std::string& shift_id, const std::string& id, int64_t folio, int64_t total,
            const std::string& method, int64_t paid, int64_t change) {
    domain::Sale s;
    s.id = id;
    s.terminal_id = "T-01";
    s.shift_id = shift_id;
    s.cashier_id = "c-1";
    s.folio_number = folio;
    s.total = money::Amount(total);
    s.subtotal = money::Amount(total);
    s.status = std::string(domain::kSaleStatusCompleted);
    s.created_at = s.updated_at = Time::FromUnix(1700000000 + folio);
    ASSERT_TRUE(sales_->Create(s));
    domain::SaleItem line;
    line.id = id + "-l";
    line.sale_id = id;
    // The product follows the payment method, so a cash sale and a debit sale give two separate
    // products in the report.
    line.product_id = "p-" + method;
    line.product_name = "Helado " + method;
    line.quantity = 1;
    line.unit_price = line.subtotal = line.total = money::Amount(total);
    line.created_at = s.created_at;
    ASSERT_TRUE(items_->CreateBatch({line}));
    domain::Payment p;
    p.id = id + "-p";
    p.sale_id = id;
    p.method = method;
    p.amount = money::Amount(paid);
    p.change_given = money::Amount(change);
    // Cash has no reference, so of the two sales in the test only v2 adds a code, REF-v2.
    p.reference = method == "cash" ? "" : "REF-" + id;
    p.created_at = s.created_at;
    ASSERT_TRUE(payments_->Create(p));
  }

  ::pos::testing::TempDir tmp_{"shiftsvc"};
  std::string dir_;
  // Declared after tmp_ and therefore destroyed before it, so the folder is removed last.
  db::TxDB tx_;
  std::shared_ptr<domain::fakes::FakeCashierRepository> cashiers_ =
      std::make_shared<domain::fakes::FakeCashierRepository>();
  std::shared_ptr<sqlite::ShiftRepository> shifts_;
  std::shared_ptr<sqlite::SaleRepository> sales_;
  std::shared_ptr<sqlite::SaleItemRepository> items_;
  std::shared_ptr<sqlite::PaymentRepository> payments_;
  std::shared_ptr<sqlite::ShiftPaymentDeclarationRepository> declarations_;
  std::unique_ptr<ShiftService> service_;
};

TEST_F(SqliteShiftTest, OpenSellCloseAndReadBack) {
  auto none = service_->GetCurrentShift();
  ASSERT_TRUE(none) << none.error().Message();  // the storage's own no-row error means "none"
  EXPECT_FALSE(none->has_value());

  auto opened = service_->OpenShift("c-1", money::Amount(1000000));
  ASSERT_TRUE(opened) << opened.error().Message();
  // The second open must fail whatever its opening cash, and the message must name the shift that
  // is already open.
  auto twice = service_->OpenShift("c-1", money::Amount(0));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Message(), "ya hay una jornada abierta (ID: " + opened->id + ")");

  // 1500000 received less 300000 change leaves 1200000 in the drawer, the sale's total.
  Sell(opened->id, "v1", 7, 1200000, "cash", 1500000, 300000);
  Sell(opened->id, "v2", 8, 450000, "debit", 450000, 0);

  // Cash is declared 10000 below the 1200000 taken, while debit matches exactly.
  DeclaredAmounts declared{{"cash", money::Amount(1190000)}, {"debit", money::Amount(450000)}};
  // The counted cash includes the opening float: 1000000 + 1190000 = 2190000.
  auto closed = service_->CloseShift(opened->id, money::Amount(2190000), "cierre", declared);
  ASSERT_TRUE(closed) << closed.error().Message();

  auto stored = service_->GetShift(opened->id);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->status, "closed");
  // Opening cash plus net cash sales: 1000000 + 1200000. The debit sale counts towards total_sales
  // (1200000 + 450000 = 1650000) but not towards the drawer.
  EXPECT_EQ(stored->expected_cash.Value(), 2200000);
  EXPECT_EQ(stored->total_sales.Value(), 1650000);
  EXPECT_EQ(stored->total_transactions, 2);
  EXPECT_EQ(stored->notes, "cierre");
  ASSERT_TRUE(stored->closed_at.has_value());

  auto rows = declarations_->GetByShift(opened->id);
  ASSERT_TRUE(rows) << rows.error().Message();
  // The size is asserted first because the lines below index both rows.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].method, "cash");
  EXPECT_EQ((*rows)[0].declared_amount.Value(), 1190000);
  EXPECT_EQ((*rows)[1].method, "debit");

  auto report = service_->BuildShiftReport(opened->id);
  ASSERT_TRUE(report) << report.error().Message();
  // Counted less expected: 2190000 - 2200000 = -10000, negative when cash is short.
  EXPECT_EQ(report->CashDifference.Value(), -10000);
  EXPECT_EQ(report->FirstFolio, 7);
  EXPECT_EQ(report->LastFolio, 8);
  EXPECT_EQ(report->ReferenceCodes, std::vector<std::string>{"REF-v2"});
  // At least two, so the report may also list other methods; the cash entry must still come first.
  ASSERT_GE(report->PaymentSummaries.size(), 2u);
  EXPECT_EQ(report->PaymentSummaries[0].Method, "cash");
  EXPECT_EQ(report->PaymentSummaries[0].Actual.Value(), 1200000);
  // Declared less actual for cash alone: 1190000 - 1200000. It equals the drawer difference
  // because the opening float was counted in full.
  EXPECT_EQ(report->PaymentSummaries[0].Difference.Value(), -10000);
  ASSERT_EQ(report->TopProducts.size(), 2u);
  // Both products sold one unit; the cash one, with the larger total, is expected first.
  EXPECT_EQ(report->TopProducts[0].ProductName, "Helado cash");

  // A closed shift cannot be closed again, even with no declarations.
  auto again = service_->CloseShift(opened->id, money::Amount(0), "", {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "la jornada ya no está abierta");

  auto current = service_->GetCurrentShift();
  ASSERT_TRUE(current);
  // After the close, having no current shift is again a success with an empty value, as at the
  // start.
  EXPECT_FALSE(current->has_value());
}

}  // namespace
}  // namespace pos::service
