/*
 * Builds a working till on disk for tests and passes their requests straight to its router. Create
 * opens and migrates the two databases, seeds them, stacks repositories and services on top, and
 * hands those to the POS handler, whose routes go on that router. Till keeps pointers to objects
 * the handler also uses, so a test can change the cart or a repository directly and see the result
 * through Get and Post. A failed open, migration, seed or route registration ends Create with an
 * error naming the step. OpenShift is a separate call, made only by tests that need a shift.
 */
#include "handler/till/pos/till.h"

#include <filesystem>

#include "base/files.h"
#include "base/time.h"
#include "folio/caf.h"
#include "folio/store.h"
#include "platform/db/migrate.h"
#include "platform/db/seed.h"
#include "repository/sqlite/cashier_repository.h"
#include "repository/sqlite/modifier_repository.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "service/catalog/catalog_service.h"
#include "service/promo/cached_promotions.h"
#include "service/promo/promotion_engine.h"

namespace pos::handler::testing {

namespace {

// The page reads only the folio figures of the checkout service; sales belong to other screens.
class FolioOnlySales : public checkout::Service {
 public:
  explicit FolioOnlySales(std::shared_ptr<folio::Store> folios) : folios_(std::move(folios)) {}

  // Without a store the default result goes back, so a till created without folio_range still
  // answers. The figures come from one snapshot, which keeps them consistent with each other.
  checkout::FolioInfoResult FolioInfo() override {
    checkout::FolioInfoResult info;
    if (!folios_) return info;
    folio::CAF caf = folios_->Snapshot();
    info.remaining = caf.Remaining();
    // With nothing left there is no next folio to show, so the last of the range stands in: 2000
    // for a range of 1001 to 2000.
    info.current = info.remaining > 0 ? caf.Next() : caf.folio_final;
    info.range_end = caf.folio_final;
    info.remaining_pct = caf.RemainingPct();
    info.alert_threshold_pct = caf.alerta_folios_pct;
    info.alert = caf.AlertTriggered();
    info.exhausted = info.remaining == 0;
    return info;
  }
  int64_t PeekNextFolio() override { return folios_ ? folios_->PeekNext() : 0; }
  pos::Result<std::vector<domain::Sale>> GetRecentSales(int64_t) override { return Unused(); }
  pos::Result<domain::Sale> GetSale(const std::string&) override { return Unused(); }
  pos::Result<std::vector<domain::Sale>> GetSalesByShift(const std::string&) override {
    return Unused();
  }
  pos::Result<std::vector<domain::Sale>> ListSales(const domain::SaleFilter&) override {
    return Unused();
  }
  pos::Result<checkout::Result> Checkout(const checkout::CancelToken&,
                                         const checkout::Command&) override {
    return Unused();
  }

 private:
  // One shared refusal: std::unexpected converts to each Result type above, whatever value type it
  // holds.
  static std::unexpected<Error> Unused() { return Fail("sales are not served by this till"); }
  std::shared_ptr<folio::Store> folios_;
};

config::Config TillConfig(const TillOptions& options) {
  config::Config c;
  c.branding.app_title = "Caja Central";
  c.branding.sub_title = "Heladería";
  c.branding.client_name = "Comercial Ejemplo";
  c.company.id = "company-1";
  c.company.name = "Comercial Ejemplo SpA";
  c.company.tax_id = "76.000.000-0";
  c.company.local_code = "L01";
  c.company.branch_id = "branch-1";
  c.company.branch_name = "Casa Matriz";
  c.terminal.id = options.terminal_id;
  c.terminal.name = "Caja 1";
  c.scale.enabled = true;
  // The fields fit the 13 characters counting from 0: the prefix takes 0 and 1, the PLU 2 to 6,
  // the weight 7 to 11, and position 12 is in none of them. A weight field of 01250 divided by
  // 1000 is 1.25.
  c.scale.prefix = "20";
  c.scale.total_length = 13;
  c.scale.plu_start = 2;
  c.scale.plu_length = 5;
  c.scale.weight_start = 7;
  c.scale.weight_length = 5;
  c.scale.weight_divisor = 1000;
  return c;
}

}  // namespace

Result<std::unique_ptr<Till>> Till::Create(const std::string& dir, TillOptions options) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto till = std::make_unique<Till>();
  till->dir = dir;
  auto mt = db::OpenMtDB(files::JoinPath(dir, "pos-mt.db"));
  if (!mt) return Fail("opening master data", mt.error());
  auto tx = db::OpenTxDB(files::JoinPath(dir, "pos-tx.db"));
  if (!tx) return Fail("opening transactions", tx.error());
  till->mt = *mt;
  till->tx = *tx;
  // The tables must exist before the seeding and the cashier insert below write to them.
  if (auto st = db::MigrateMt(till->mt); !st) return Fail("migrating mt", st.error());
  if (auto st = db::MigrateTx(till->tx); !st) return Fail("migrating tx", st.error());

  config::Config cfg = TillConfig(options);
  // Filled by position, so the order must follow the fields of SeedSettings. The ids come from the
  // same config the handler gets, which keeps the seeded rows and the configuration on one
  // company, branch and terminal.
  db::SeedSettings seed{cfg.company.id,        cfg.company.name,        cfg.company.tax_id,
                        cfg.company.branch_id, cfg.company.branch_name, "Av. Principal 123",
                        cfg.terminal.id,       cfg.terminal.name,       ""};
  if (auto st = db::SeedOperationalData(till->mt, &seed); !st) return Fail("seeding", st.error());
  if (options.demo_catalog) {
    if (auto st = db::SeedDemoData(till->mt, &seed); !st) return Fail("demo", st.error());
  }
  // A cashier stored directly: hashing a PIN is not what these tests are about.
  if (auto st = till->mt.Exec(
          "INSERT OR IGNORE INTO cashiers (id, branch_id, name, pin, is_active) "
          "VALUES ('cashier-till', 'branch-1', 'Cajera Till', '$2b$10$notarealhash', 1)");
      !st) {
    return Fail("cashier", st.error());
  }
  till->cfg = std::make_shared<config::ConfigStore>(cfg, files::JoinPath(dir, "setup.json"));

  till->products = std::make_shared<sqlite::ProductRepository>(till->mt);
  till->categories = std::make_shared<sqlite::CategoryRepository>(till->mt);
  till->customers = std::make_shared<sqlite::CustomerRepository>(till->mt);
  till->surcharges = std::make_shared<sqlite::IceCreamSurchargeRepository>(till->mt);
  till->promotions = std::make_shared<sqlite::PromotionRepository>(till->mt, till->tx);
  auto modifiers = std::make_shared<sqlite::ModifierRepository>(till->mt);
  auto catalog =
      std::make_shared<service::CatalogService>(till->products, till->categories, modifiers);
  till->cart = std::make_shared<service::CartService>();
  auto sales = std::make_shared<sqlite::SaleRepository>(till->tx);
  auto items = std::make_shared<sqlite::SaleItemRepository>(till->tx);
  auto payments = std::make_shared<sqlite::PaymentRepository>(till->tx);
  // The shift service shares till->tx with the sale repositories, so a change a test makes there
  // with plain SQL reaches it too.
  till->shift = std::make_shared<service::ShiftService>(service::ShiftServiceDeps{
      .shifts = std::make_shared<sqlite::ShiftRepository>(till->tx),
      .cashiers = std::make_shared<sqlite::CashierRepository>(till->mt),
      .sales = sales,
      .sale_items = items,
      .config = till->cfg,
      .payments = payments,
      .shift_payments = nullptr,
      .close_store = nullptr,
      .gate = nullptr,
      .issued_boleta = nullptr,
  });

  std::shared_ptr<folio::Store> folios;
  if (options.folio_range) {
    folio::CAF caf;
    caf.fecha_carga = "2024-01-01";
    caf.folio_inicial = 1001;
    caf.folio_final = 2000;
    // One below folio_inicial, so the range starts unused, with the 1000 folios from 1001 to 2000
    // still to come.
    caf.folio_actual = 1000;
    caf.alerta_folios_pct = 10;
    std::string path = files::JoinPath(dir, "caf.json");
    if (auto st = files::WriteAtomic(path, folio::EncodeCAF(caf), 0600); !st) {
      return Fail("writing caf.json", st.error());
    }
    auto store = folio::Store::Open(path);
    if (!store) return Fail("opening caf.json", store.error());
    folios = *store;
  }
  std::shared_ptr<domain::PromotionRepository> promotions = till->promotions;
  if (options.cached_promotions) {
    // Only the engine reads through the cache; till->promotions stays the bare repository, so a
    // row written there can go unseen by the engine.
    promotions = std::make_shared<service::CachedPromotionRepository>(till->promotions);
  }
  auto engine = std::make_shared<const service::PromotionEngine>(promotions);
  auto checkout = std::make_shared<FolioOnlySales>(folios);

  POSHandlerDeps deps;
  deps.cfg = till->cfg;
  deps.tema.logo_alt = "POS";
  deps.catalog = catalog;
  deps.cart = till->cart;
  deps.sales = checkout;
  deps.shift = till->shift;
  deps.customers = till->customers;
  deps.promo = engine;
  deps.ice_surcharge = till->surcharges;
  deps.assistants = std::make_shared<config::AssistantsStore>(
      config::AssistantsConfig{}, files::JoinPath(dir, "asistente.json"));
  deps.build.version = "1.2.3";
  till->handler = std::make_unique<POSHandler>(std::move(deps));
  // The router is declared after the handler in Till, so it is released first, while the handler
  // its routes lead to still exists.
  till->router = std::make_shared<server::Router>();
  if (auto st = till->handler->RegisterRoutes(*till->router); !st) {
    return Fail("routes", st.error());
  }
  return till;
}

Status Till::OpenShift() {
  // The cashier is the row Create inserted. Amounts are in hundredths of a peso, so this is
  // $10.000.
  auto s = shift->OpenShift("cashier-till", money::Amount(1000000));
  if (!s) return Fail(s.error());
  return Ok();
}

server::Response Till::Get(std::string_view target, std::string_view cookie) const {
  server::Request r = server::NewRequest("GET", target);
  // An empty cookie means no Cookie header at all, rather than a header with an empty value.
  if (!cookie.empty()) r.headers.emplace("Cookie", std::string(cookie));
  return router->Serve(std::move(r));
}

server::Response Till::Post(std::string_view target, std::string_view body) const {
  return router->Serve(server::NewFormRequest("POST", target, body));
}

}  // namespace pos::handler::testing
