/*
 * Gives repository tests two opened databases in a temporary folder and records filled with fixed
 * values. Setup opens the databases and teardown closes them before the folder object goes; in
 * between, static helpers run SQL, count rows or plant a trigger that makes chosen inserts abort.
 * The builders derive many texts from the id they receive, so records with different ids differ in
 * several fields, and the JSON functions flatten whole records into strings that a test can
 * compare at once.
 */
#include "repository/sqlite/tx_fixture.h"

#include "base/json.h"
#include "domain/json.h"
#include "support/migrated_databases.h"

namespace pos::sqlite::txtest {

void TxRepoTest::SetUp() {
  dir_ = std::make_unique<::pos::testing::TempDir>("txrepo");
  auto dbs = ::pos::testing::OpenMigratedDatabases(dir_->path());
  // A failure here leaves both handles empty. GoogleTest still calls TearDown, which is why that
  // method tests each handle before closing it.
  ASSERT_TRUE(dbs) << dbs.error().Message();
  tx_db_ = dbs->tx;
  mt_db_ = dbs->mt;
}

// The handles are closed and cleared before dir_ is released, so this fixture holds no database
// open when the folder object is destroyed.
void TxRepoTest::TearDown() {
  if (tx_db_) tx_db_.Close();
  if (mt_db_) mt_db_.Close();
  tx_db_ = {};
  mt_db_ = {};
  dir_.reset();
}

void TxRepoTest::Exec(const db::Database& d, std::string_view sql) {
  auto s = d.WithConn([&](db::Conn& c) { return c.ExecScript(sql); });
  ASSERT_TRUE(s) << sql << ": " << s.error().Message();
}

int64_t TxRepoTest::Count(const db::Database& d, std::string_view table) {
  // SQL cannot bind a table name, so the text is appended as it stands; a WHERE clause may
  // therefore follow the name.
  auto n = d.QueryInt("SELECT COUNT(*) FROM " + std::string(table));
  EXPECT_TRUE(n) << n.error().Message();
  // No real count is -1, so a failed query cannot pass for an empty table.
  return n.value_or(-1);
}

void TxRepoTest::FailInsertsWhen(const db::Database& d, std::string_view table,
                                 std::string_view condition) {
  // The trigger is named after the table, so a second call for the same table and database fails
  // because the name is taken. With table t and condition NEW.id = 'b', trigger fail_t rejects
  // only that row. ABORT undoes the failing statement but leaves earlier ones in an open
  // transaction, so the rollback remains the caller's work.
  Exec(d, "CREATE TRIGGER fail_" + std::string(table) + " BEFORE INSERT ON " + std::string(table) +
              " WHEN " + std::string(condition) +
              " BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
}

Time At(int64_t seconds, int32_t nanos) {
  return Time::FromUnix(1740000000 + seconds, nanos);
}

domain::Shift MakeShift(const std::string& id, const std::string& terminal_id,
                        const Time& opened_at) {
  domain::Shift s;
  s.id = id;
  s.terminal_id = terminal_id;
  s.cashier_id = "cashier-1";
  s.status = domain::kShiftStatusOpen;
  s.opening_cash = money::Amount(2000000);
  s.opened_at = opened_at;
  s.notes = "apertura";
  return s;
}

// The amounts agree with each other: 450000 - 45000 = 405000. The header is fixed, not summed from
// lines, so adding MakeLine records does not change its totals.
domain::Sale MakeSale(const std::string& id, const Time& created_at, const std::string& shift_id) {
  domain::Sale s;
  s.id = id;
  s.terminal_id = "term-1";
  s.terminal_name = "Caja 1";
  s.branch_id = "branch-1";
  s.branch_name = "Centro";
  s.company_id = "company-1";
  s.local_code = "L01";
  s.shift_id = shift_id;
  s.cashier_id = "cashier-1";
  s.customer_id = "cust-1";
  s.customer_name = "Ana Pérez";
  s.folio_number = 1001;
  s.subtotal = money::Amount(450000);
  s.tax_total = money::Amount(71849);
  s.discount_total = money::Amount(45000);
  s.total = money::Amount(405000);
  s.status = domain::kSaleStatusCompleted;
  s.notes = "sin azúcar";
  s.created_at = created_at;
  s.updated_at = created_at;
  return s;
}

// The total is 2 * 150000 = 300000 with tax already inside it: 300000 * 1900 / 11900 is about
// 47899.2, kept as 47899. Every line has the same created_at, so a test of line order has to rely
// on sort_order.
domain::SaleItem MakeLine(const std::string& id, const std::string& sale_id, int64_t sort_order) {
  domain::SaleItem i;
  i.id = id;
  i.sale_id = sale_id;
  i.product_id = "prod-" + id;
  i.product_name = "Café " + id;  // no base-bar keyword: read back as stored
  i.sku = "SKU-" + id;
  i.barcode = "780000" + id;
  i.quantity = 2;
  i.unit_price = money::Amount(150000);
  i.tax_rate = 1900;
  i.tax_amount = money::Amount(47899);
  i.subtotal = money::Amount(300000);
  i.total = money::Amount(300000);
  i.notes = "nota " + id;
  i.sort_order = sort_order;
  i.created_at = At(0);
  return i;
}

domain::SaleItemAddon MakeAddon(const std::string& id, const std::string& line_id,
                                int64_t base_bar_units) {
  domain::SaleItemAddon a;
  a.id = id;
  a.sale_item_id = line_id;
  a.addon_id = "addon-" + id;
  a.name = "Extra " + id;
  a.price = money::Amount(50000);
  a.quantity = 2;
  a.base_bar_units = base_bar_units;
  return a;
}

// The cash covers one MakeSale total exactly: 500000 - 95000 = 405000.
domain::Payment MakePayment(const std::string& id, const std::string& sale_id, const Time& at) {
  domain::Payment p;
  p.id = id;
  p.sale_id = sale_id;
  p.method = domain::kPaymentMethodCash;
  p.amount = money::Amount(500000);
  p.reference = "ref-" + id;
  p.change_given = money::Amount(95000);
  p.created_at = at;
  return p;
}

domain::OutboxEvent MakeEvent(const std::string& id, const std::string& type, const Time& at) {
  domain::OutboxEvent e;
  e.id = id;
  e.aggregate_id = "sale-" + id;
  e.event_type = type;
  // Id 7 gives {"id":"sale-7"}, matching aggregate_id. The id is pasted in unescaped, so it must
  // not contain quotes or backslashes.
  e.payload = R"({"id":"sale-)" + id + R"("})";
  e.created_at = at;
  return e;
}

// Fills fields of several kinds of promotion at once, which suits checks that each value is stored
// and read back rather than checks of how a discount is worked out.
domain::Promotion MakePromotion(const std::string& id, const std::string& name, int64_t priority) {
  domain::Promotion p;
  p.id = id;
  p.name = name;
  p.type = domain::kPromotionPercentage;
  p.value = 10;
  p.buy_quantity = 2;
  p.get_quantity = 1;
  p.promo_code = "CODE-" + id;
  p.payment_method = "debit";
  p.days_of_week = "1,2";
  p.time_start = "17:00";
  p.time_end = "19:00";
  p.min_amount = money::Amount(1000000);
  p.max_discount = money::Amount(500000);
  p.product_ids = "p1,p2";
  p.category_ids = "c1";
  p.is_active = true;
  p.priority = priority;
  p.stackable = true;
  p.apply_mode = "manual";
  p.exclude_addons = true;
  p.applies_to = "items";
  p.usage_limit = 100;
  p.usage_limit_per_customer = 2;
  p.usage_count = 4;
  p.exclude_with = "x1,x2";
  p.require_vip = true;
  // The validity window reaches one day to either side of At(0). The explicit 0 drops the default
  // fraction, so whole seconds are covered as well.
  p.valid_from = At(-86400, 0);
  p.valid_until = At(86400, 0);
  p.created_at = At(-100);
  p.updated_at = At(-50);
  return p;
}

domain::AppliedPromotion MakeApplied(const std::string& id, const std::string& sale_id,
                                     const std::string& line_id) {
  domain::AppliedPromotion a;
  a.id = id;
  a.sale_id = sale_id;
  a.sale_item_id = line_id;
  a.promotion_id = "promo-" + id;
  a.promotion_name = "Promo " + id;
  a.discount_amount = money::Amount(22500);
  a.created_at = At(0);
  return a;
}

// These overloads compare only what ToJSON writes; a field it left out could differ unnoticed.
std::string JSONOf(const domain::Sale& v) {
  return json::Write(domain::ToJSON(v));
}
std::string JSONOf(const domain::SaleItem& v) {
  return json::Write(domain::ToJSON(v));
}
std::string JSONOf(const domain::Payment& v) {
  return json::Write(domain::ToJSON(v));
}
std::string JSONOf(const domain::AppliedPromotion& v) {
  return json::Write(domain::ToJSON(v));
}
std::string JSONOf(const domain::OutboxEvent& v) {
  return json::Write(domain::ToJSON(v));
}
std::string JSONOf(const domain::Promotion& v) {
  return json::Write(domain::ToJSON(v));
}
std::string JSONOf(const domain::Shift& v) {
  return json::Write(domain::ToJSON(v));
}
std::string JSONOf(const domain::ShiftPaymentDeclaration& v) {
  return json::Write(domain::ToJSON(v));
}

std::vector<domain::AppliedPromotion> ReadApplied(const db::TxDB& d, const std::string& sale_id) {
  auto rows = d.QueryList(
      "SELECT id, sale_id, sale_item_id, promotion_id, promotion_name, discount_amount, "
      "created_at FROM applied_promotions WHERE sale_id = ? ORDER BY rowid",
      [](db::Row& r) {
        // The column numbers follow the SELECT list above, so both must change together.
        domain::AppliedPromotion a;
        a.id = r.Text(0);
        a.sale_id = r.Text(1);
        a.sale_item_id = r.TextOrEmpty(2);
        a.promotion_id = r.Text(3);
        a.promotion_name = r.Text(4);
        a.discount_amount = r.Money(5);
        a.created_at = r.Timestamp(6);
        return a;
      },
      sale_id);
  EXPECT_TRUE(rows) << rows.error().Message();
  // A failed query has already marked the test as failed; the empty list lets the caller carry on.
  return rows.value_or(std::vector<domain::AppliedPromotion>{});
}

}  // namespace pos::sqlite::txtest
