/*
 * Builds a working till for each test on database files in a temporary folder, with scripted
 * terminals in place of card hardware. SetUp opens the databases, fills in shift, configuration,
 * promotions and folios, and ends with Build, which wires them into a sale service and an
 * orchestrator. Those keep the folio store they were given, so a test that calls UseFolioRange
 * must call Build again. The clock is different: it is read through the fixture at each call, so
 * setting clock_ takes effect at once.
 */
#include "service/sale/checkout_fixture.h"

#include <fmt/core.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "domain/payment_catalog.h"
#include "repository/sqlite/checkout_store.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "service/promo/pricing.h"
#include "service/sale/terminal_processor.h"
#include "support/migrated_databases.h"

namespace pos::service::testing {

Time TillTime(int days) {
  return Time::FromCivil({2026, 3, 4 + days, 13, 45, 10, 500000000}, -3 * 3600, "-03");
}

std::shared_ptr<FakeAuthorizer> FakeAuthorizer::Approving(std::string terminal, std::string code) {
  return std::make_shared<FakeAuthorizer>(
      terminal,
      [terminal,
       code](const checkout::AuthorizationRequest&) -> pos::Result<checkout::AuthorizationResult> {
        return checkout::AuthorizationResult{code, {"APROBADO " + code}, terminal};
      });
}

std::shared_ptr<FakeAuthorizer> FakeAuthorizer::Refusing(std::string terminal, std::string why) {
  return std::make_shared<FakeAuthorizer>(
      terminal,
      [why](const checkout::AuthorizationRequest&) -> pos::Result<checkout::AuthorizationResult> {
        return Fail(why);
      });
}

pos::Result<checkout::AuthorizationResult> FakeAuthorizer::Authorize(
    const checkout::CancelToken&, const checkout::AuthorizationRequest& request) {
  {
    // Only the list is guarded. The answer runs after the lock is gone because some tests block
    // inside it for a while, and Calls would wait with it.
    std::lock_guard lock(mu_);
    calls_.push_back(request);
  }
  return answer_(request);
}

std::vector<checkout::AuthorizationRequest> FakeAuthorizer::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void CheckoutTest::SetUpTestSuite() {
  ::setenv("TZ", "America/Santiago", 1);
  ::tzset();
  // The catalogue belongs to the process, so registering once per suite is enough; without this
  // entry a payment by kPointMethod would be refused as unknown.
  domain::PaymentMethodInfo point;
  point.method = std::string(kPointMethod);
  point.label = "Point";
  point.terminal = std::string(domain::kPaymentTerminalMPago);
  point.is_active = true;
  domain::RegisterPaymentMethod(point);
}

void CheckoutTest::SetUp() {
  dir_ = std::make_unique<::pos::testing::TempDir>("checkout");
  auto dbs = ::pos::testing::OpenMigratedDatabases(dir_->path());
  ASSERT_TRUE(dbs) << dbs.error().Message();
  tx_db_ = dbs->tx;
  mt_db_ = dbs->mt;
  // Command uses these same shift and cashier ids.
  Exec(tx_db_,
       "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('shift-1', 'T1', 'cashier-1')");

  config::Config cfg;
  cfg.terminal = {"T1", "Caja 1"};
  cfg.company.id = "CO1";
  cfg.company.local_code = "L01";
  cfg.branch.id = "B1";
  cfg.branch.name = "Sucursal Centro";
  cfg_ = std::make_shared<config::ConfigStore>(cfg, "");

  promos_ = std::make_shared<sqlite::PromotionRepository>(mt_db_, tx_db_);
  engine_ = std::make_shared<PromotionEngine>(promos_);
  notifier_ = std::make_shared<FakeLowFolioNotifier>();
  clock_ = TillTime();
  UseFolioRange(1, 1000, 0);
  Build();
}

void CheckoutTest::TearDown() {
  // The services go before the databases close, and the folder goes last, once the files in it are
  // closed. The handles are tested because SetUp may have stopped before opening them.
  checkout_.reset();
  sales_.reset();
  if (tx_db_) tx_db_.Close();
  if (mt_db_) mt_db_.Close();
  dir_.reset();
}

// The current value is the last number used: 0 makes folio 1 the next one, and a current equal to
// last leaves none.
void CheckoutTest::UseFolioRange(int64_t first, int64_t last, int64_t current, int64_t alert_pct) {
  folio::CAF c;
  c.fecha_carga = "2026-03-01";
  c.folio_inicial = first;
  c.folio_final = last;
  c.folio_actual = current;
  c.alerta_folios_pct = alert_pct;
  const std::string path = dir_->File("caf.json");
  ASSERT_TRUE(files::WriteAtomic(path, folio::EncodeCAF(c), 0600));
  auto store = folio::Store::Open(path);
  ASSERT_TRUE(store) << store.error().Message();
  folios_ = *store;
}

void CheckoutTest::Build(std::vector<std::shared_ptr<checkout::PaymentAuthorizer>> authorizers,
                         std::vector<std::shared_ptr<checkout::PostCheckoutHook>> hooks) {
  auto now = [this] { return clock_; };
  store_ = std::make_shared<sqlite::CheckoutStore>(tx_db_, mt_db_, store_options_);
  // Ids run id-0001, id-0002 and so on; the counter isn't reset by a rebuild, so sales made before
  // and after one in the same test keep distinct ids.
  sales_ = std::make_shared<SaleService>(store_, std::make_shared<sqlite::SaleRepository>(tx_db_),
                                         std::make_shared<sqlite::SaleItemRepository>(tx_db_),
                                         std::make_shared<sqlite::PaymentRepository>(tx_db_),
                                         folios_, cfg_, now,
                                         [this] { return fmt::format("id-{:04d}", ++next_id_); });
  sales_->SetPromotionEngine(engine_);
  sales_->SetFolioAlert(notifier_);
  std::vector<std::shared_ptr<checkout::PricingExtension>> steps = {
      std::make_shared<NormalizeCartPricing>(),
      std::make_shared<PromoCodePricingExtension>(engine_, now),
      std::make_shared<AutoPromotionPricingExtension>(engine_, now)};
  checkout_ = std::make_shared<CheckoutOrchestrator>(
      sales_, sales_, std::move(steps), NewPaymentProcessor(authorizers, now), std::move(hooks));
}

void CheckoutTest::Exec(const db::Database& d, std::string_view sql) {
  auto st = d.WithConn([&](db::Conn& c) { return c.ExecScript(sql); });
  ASSERT_TRUE(st) << st.error().Message();
}

// The table name is joined into the text since SQL can't bind one. A failed query gives -1, which
// no expected count equals.
int64_t CheckoutTest::Count(const db::Database& d, std::string_view table) {
  auto n = d.QueryInt("SELECT COUNT(*) FROM " + std::string(table));
  EXPECT_TRUE(n) << n.error().Message();
  return n.value_or(-1);
}

// Zero here means no trace of a sale was left. A new table written by a sale has to join this
// list, or a half-stored sale would go unseen.
int64_t CheckoutTest::SaleRows() {
  int64_t n = 0;
  for (const char* t : {"sales", "sale_items", "sale_item_addons", "payments", "applied_promotions",
                        "promotion_usages", "outbox_events"}) {
    n += Count(tx_db_, t);
  }
  return n;
}

void CheckoutTest::FailInserts(const db::Database& d, std::string_view table,
                               std::string_view when) {
  // The trigger is named after its table, so a second call for the same table in the same database
  // fails. The condition is plain SQL, and the default 1 holds for each row.
  Exec(d, fmt::format("CREATE TRIGGER fail_{0} BEFORE INSERT ON {0} WHEN {1} BEGIN "
                      "SELECT RAISE(ABORT, 'forced failure'); END",
                      table, when));
}

void CheckoutTest::AddPromotion(const std::string& id, const std::string& name, int64_t percent,
                                int64_t usage_limit, int64_t per_customer, int64_t used) {
  domain::Promotion p;
  p.id = id;
  p.name = name;
  p.type = std::string(domain::kPromotionPercentage);
  p.value = percent;
  p.is_active = true;
  p.usage_limit = usage_limit;
  p.usage_limit_per_customer = per_customer;
  p.usage_count = used;
  auto st = promos_->Create(p);
  ASSERT_TRUE(st) << st.error().Message();
}

int64_t CheckoutTest::UsageCount(const std::string& promotion_id) {
  // The counter is in mt_db_, while the rows of promotion_usages are in tx_db_, so a test of
  // promotions has to look at both.
  auto n = mt_db_.QueryInt("SELECT usage_count FROM promotions WHERE id = ?", promotion_id);
  EXPECT_TRUE(n) << n.error().Message();
  return n.value_or(-1);
}

checkout::CartItem CheckoutTest::Line(std::string product_id, std::string name, int64_t pesos,
                                      int64_t quantity) {
  checkout::CartItem it;
  it.product_id = std::move(product_id);
  it.product_name = std::move(name);
  // Read from the item, as the parameter itself was moved from just above.
  it.sku = "SKU-" + it.product_id;
  it.unit_price = money::Amount::FromPesos(pesos);
  it.quantity = quantity;
  // In hundredths of a percent: 1900 is 19 %.
  it.tax_rate = 1900;
  return it;
}

checkout::PaymentInput CheckoutTest::Pay(std::string_view method, int64_t pesos,
                                         std::string reference) {
  return {std::string(method), money::Amount::FromPesos(pesos), std::move(reference)};
}

checkout::Command CheckoutTest::Command(std::vector<checkout::CartItem> items,
                                        std::vector<checkout::PaymentInput> payments) {
  checkout::Command cmd;
  // Each command shares this session, so two run at once collide as one cart; tests that sell side
  // by side set their own.
  cmd.session_id = "default";
  cmd.shift_id = "shift-1";
  cmd.cashier_id = "cashier-1";
  cmd.cart = checkout::Cart{};
  cmd.cart->items = std::move(items);
  cmd.payments = std::move(payments);
  return cmd;
}

}  // namespace pos::service::testing
