/*
 * Builds a whole till in a temporary folder and serves it over HTTP on the loopback address from a
 * thread of its own, so that a benchmark can add to a cart and pay as a browser does. Requests go
 * from the server through one router to the checkout and selling-screen handlers, or to two bench
 * routes that fill the cart first. All of them work on a single cart service under one cart key,
 * and `fill_mu_` keeps the bench routes from filling it at the same time. The constructor's order
 * matters: tables, seed rows, folio file, services, open shift, routes, and only then the server.
 * The destructor stops the server before it closes the databases.
 */
#include "bench_till.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "config/assistants.h"
#include "config/shared.h"
#include "config/store.h"
#include "core/checkout/preparation.h"
#include "folio/caf.h"
#include "folio/store.h"
#include "platform/db/migrate.h"
#include "platform/db/seed.h"
#include "repository/sqlite/cashier_repository.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/checkout_store.h"
#include "repository/sqlite/composite_products.h"
#include "repository/sqlite/customer_repository.h"
#include "repository/sqlite/modifier_repository.h"
#include "repository/sqlite/product_repository.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "service/cart/preparations.h"
#include "service/catalog/catalog_service.h"
#include "service/promo/cached_promotions.h"
#include "service/promo/promotion_engine.h"
#include "service/sale/checkout_orchestrator.h"
#include "service/sale/sale_service.h"
#include "service/sale/terminal_processor.h"

namespace pos::bench {

namespace {

// Unwraps a result during setup, or prints the step's name with the error and aborts. Aborting
// skips destructors, so a failed setup leaves its folder behind for a look.
template <class T>
T Must(Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().Message().c_str());
    std::abort();
  }
  return std::move(*r);
}
// The same for steps that give back no value.
void Must(Status st, const char* what) {
  if (!st) {
    std::fprintf(stderr, "%s: %s\n", what, st.error().Message().c_str());
    std::abort();
  }
}

}  // namespace

BenchTill::BenchTill() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pay-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  dir_ = tmpl;
  // Both files must be open and migrated before any repository is made, as each of those is handed
  // one of these handles.
  mt = Must(db::OpenMtDB(dir_ + "/pos-mt.db"), "mt");
  tx = Must(db::OpenTxDB(TxPath()), "tx");
  Must(db::MigrateMt(mt), "migrate mt");
  Must(db::MigrateTx(tx), "migrate tx");

  // The ids here and in the seed below must agree: "company-1", "branch-1" and "term-1" appear in
  // both, once as settings and once as rows.
  config::Config cfg;
  cfg.company.id = "company-1";
  cfg.company.name = "Bench";
  cfg.company.branch_id = "branch-1";
  cfg.branch.id = "branch-1";
  cfg.terminal.id = "term-1";
  cfg.terminal.name = "Caja 1";
  db::SeedSettings seed{"company-1", "Bench",  "76.000.000-0", "branch-1", "Centro",
                        "Calle 1",   "term-1", "Caja 1",       ""};
  Must(db::SeedOperationalData(mt, &seed), "seed");
  // Needs the seeded "branch-1", and is itself needed by OpenShift further down, which is called
  // with this cashier's id.
  Must(mt.Exec("INSERT OR IGNORE INTO cashiers (id, branch_id, name, pin, is_active) "
               "VALUES ('cashier-1', 'branch-1', 'Cajera', '$2b$10$notarealhash', 1)"),
       "cashier");
  auto store = std::make_shared<config::ConfigStore>(cfg, dir_ + "/setup.json");

  // A range of 100000000 folios, so that a long run of sales does not use it up. Mode 0600 leaves
  // the file readable and writable by its owner alone.
  folio::CAF caf;
  caf.fecha_carga = "2024-01-01";
  caf.folio_inicial = 1;
  caf.folio_final = 100000000;
  caf.folio_actual = 0;
  const std::string caf_path = dir_ + "/caf.json";
  Must(files::WriteAtomic(caf_path, folio::EncodeCAF(caf), 0600), "caf");
  auto folios = Must(folio::Store::Open(caf_path), "folios");

  auto sales_repo = std::make_shared<sqlite::SaleRepository>(tx);
  auto items = std::make_shared<sqlite::SaleItemRepository>(tx);
  auto payments = std::make_shared<sqlite::PaymentRepository>(tx);
  // Promotions are read through a cache, and the checkout store gets a callback that empties it
  // once uses have been counted. Without that, the engine could go on pricing with usage figures
  // from before the sale.
  auto promotions = std::make_shared<service::CachedPromotionRepository>(
      std::make_shared<sqlite::PromotionRepository>(mt, tx));
  auto engine = std::make_shared<const service::PromotionEngine>(promotions);
  auto sale_cfg = std::make_shared<config::ConfigStore>(cfg, "");
  auto sales = std::make_shared<service::SaleService>(
      std::make_shared<sqlite::CheckoutStore>(
          tx, mt,
          sqlite::CheckoutStoreOptions{
              .deduct_stock = true,
              .promotions_counted = [promotions] { promotions->Invalidate(); },
          }),
      sales_repo, items, payments, folios, sale_cfg);
  sales->SetPromotionEngine(engine);
  // The same steps go to the orchestrator and to the checkout handler, so a cart is priced alike
  // by both.
  handler::PricingSteps pricing = handler::StandardPricingSteps(engine);
  // The cup check as the program wires it: a cup assistant triggered by a category's name, so
  // every line that no assistant started is asked what its category is.
  config::AssistantDefinition cup;
  cup.id = "vasos";
  cup.name = "Vaso";
  cup.enabled = true;
  // Matches by category name, not by product id, so deciding whether a line is a cup takes a
  // lookup of its category. The products of this till are in "Helados", which is not the name
  // given here.
  cup.trigger.category_match = {"Vasos"};
  config::AssistantStep base;
  base.key = "base";
  // The step that makes the check matter: a cup needs a base, chosen from the category "Bases".
  base.required = true;
  base.source.category_match = {"Bases"};
  cup.steps = {base};
  auto assistants = std::make_shared<config::AssistantsStore>(config::AssistantsConfig{{cup}},
                                                              dir_ + "/asistente.json");
  auto categories = std::make_shared<sqlite::CategoryRepository>(mt);
  auto composites = std::make_shared<sqlite::CompositeProducts>(mt);
  // The lookup handed in gives a product's pair of categories, or nothing when the read fails, so
  // an error and an absent answer look the same from here on. The lambda shares ownership of the
  // repository and keeps it alive.
  preparations_ = std::make_shared<service::Preparations>(
      assistants, categories,
      [composites](const std::string& id) -> std::optional<std::pair<std::string, std::string>> {
        auto found = composites->CategoriesOf(id);
        if (!found) return std::nullopt;
        return *found;
      });
  // Wired with no hooks after the sale, and with the cup check, which goes through the same
  // `preparations_` that CheckCupsOfCart uses.
  auto orchestrator = std::make_shared<service::CheckoutOrchestrator>(
      sales, sales, pricing, service::NewPaymentProcessor({}),
      std::vector<std::shared_ptr<checkout::PostCheckoutHook>>{},
      service::RequiredStepsThrough(preparations_));

  // One cart service for the whole till: the handlers, the bench routes and `cart_` all hold this
  // object, so a line added by one is seen by the others.
  auto cart = std::make_shared<service::CartService>();
  cart_ = cart;
  auto shift = std::make_shared<service::ShiftService>(service::ShiftServiceDeps{
      .shifts = std::make_shared<sqlite::ShiftRepository>(tx),
      .cashiers = std::make_shared<sqlite::CashierRepository>(mt),
      .sales = sales_repo,
      .sale_items = items,
      .config = store,
      .payments = payments,
      .shift_payments = nullptr,
      .close_store = nullptr,
  });
  // Opened with no cash in the drawer, before any route can be called, so the first pay already
  // finds a shift.
  Must(shift->OpenShift("cashier-1", money::Amount(0)), "open shift");

  handler_ = std::make_unique<handler::CheckoutHandler>(handler::CheckoutHandlerDeps{
      .cart = cart, .shift = shift, .sales = orchestrator, .pricing = pricing});
  router_ = std::make_shared<server::Router>();
  Must(handler_->RegisterRoutes(*router_), "routes");
  domain::Product product;
  product.id = "prod-1";
  product.name = "Helado simple";
  product.sku = "HEL-1";
  product.price = money::Amount(100000);
  product.tax_rate = 1900;
  product.is_active = true;
  product.type = "simple";
  product.category_id = "cat-1";
  // In the master data, as at a shop: each sale takes it off the stock.
  Must(mt.Exec("INSERT INTO categories (id, name) VALUES ('cat-1', 'Helados')"), "category");
  Must(sqlite::ProductRepository(mt).Create(product), "product");
  // Tops up and pays in one request, so a client can repeat it without posting lines. The product
  // is captured by value because the constructor's local is gone when requests arrive. The lock
  // covers the filling alone.
  Must(router_->Handle("/bench/sale",
                       [this, cart, product](const server::Request& r, server::Response& w) {
                         {
                           // One line per sale: a pay refused while another runs adds none.
                           std::lock_guard lock(fill_mu_);
                           if (cart->GetCart(handler::kTillCartKey).items.empty()) {
                             (void)cart->AddItem(handler::kTillCartKey, product, 1, {}, {}, "");
                           }
                         }
                         // Outside the lock, so that pays sent together can really overlap in the
                         // handler.
                         handler_->Pay(r, w);
                       }),
       "bench route");

  // Products of their own for the large carts, so that every line is a row of its own.
  Must(mt.WithTx([&](db::Conn& c) -> Status {
    // All rows go in one transaction, which costs a single commit instead of one for each product;
    // the first failure ends the loop and is reported by Must.
    for (int i = 0; i < kMaxCartLines; ++i) {
      auto s = c.Exec(
          "INSERT INTO products (id, category_id, sku, name, price, tax_rate, type) "
          "VALUES (?, 'cat-1', ?, ?, 100000, 1900, 'simple')",
          "line-" + std::to_string(i), "LIN-" + std::to_string(i), "Producto " + std::to_string(i));
      if (!s) return s;
    }
    return Ok();
  }),
       "cart products");
  auto products = std::make_shared<sqlite::ProductRepository>(mt);
  Must(router_->Handle("POST /bench/cart",
                       [this, cart, products](const server::Request& r, server::Response& w) {
                         // atoi gives 0 for missing or non-numeric text, so such a request falls
                         // under the same 400 as a count out of range. The upper limit is the
                         // number of products inserted above.
                         const int lines = std::atoi(r.Query("lines").c_str());
                         if (lines < 1 || lines > kMaxCartLines) {
                           w.Error("lines", 400);
                           return;
                         }
                         // Held from the clearing to the last line, so /bench/sale cannot find the
                         // cart empty halfway through and add a line of its own.
                         std::lock_guard lock(fill_mu_);
                         (void)cart->ClearCart(handler::kTillCartKey);
                         for (int i = 0; i < lines; ++i) {
                           auto p = products->GetByID("line-" + std::to_string(i));
                           // A different product for each line, so equal lines cannot merge:
                           // lines=50 asks for "line-0" to "line-49".
                           if (!p || !cart->AddItem(handler::kTillCartKey, *p, 1, {}, {}, "")) {
                             w.Error("cart", 500);
                             return;
                           }
                         }
                         w.body = "ok";
                       }),
       "bench cart route");

  // The selling screen's own cart add, as the browser posts it before paying.
  handler::POSHandlerDeps pos_deps;
  // Cart, orchestrator, shift and engine are the objects used above, so what is posted to
  // /pos/cart/add is what a later pay finds.
  pos_deps.cfg = store;
  pos_deps.catalog = std::make_shared<service::CatalogService>(
      std::make_shared<sqlite::ProductRepository>(mt), categories,
      std::make_shared<sqlite::ModifierRepository>(mt));
  pos_deps.cart = cart;
  pos_deps.sales = orchestrator;
  pos_deps.shift = shift;
  pos_deps.customers = std::make_shared<sqlite::CustomerRepository>(mt);
  pos_deps.promo = engine;
  // The dependencies are moved into the handler, so `pos_deps` is not to be used after this.
  pos_handler_ = std::make_unique<handler::POSHandler>(std::move(pos_deps));
  // Every add asks, as the assistant's door does, whether an assistant makes the product.
  pos_handler_->SetPreparationDoor([prep = preparations_](const server::Request&, server::Response&,
                                                          const domain::Product& product) {
    // True when an assistant makes the product. The lambda holds its own reference to the
    // preparations and needs nothing from `this`.
    return prep->Find(product).has_value();
  });
  Must(router_->Handle(
           "POST /pos/cart/add",
           [this](const server::Request& r, server::Response& w) { pos_handler_->CartAdd(r, w); }),
       "cart add route");

  // A local copy lets the server's callback share ownership of the router instead of reaching it
  // through `this`.
  auto router = router_;
  server_ = std::make_unique<server::Server>(
      [router](server::Request& r, server::Response& w) { router->Serve(r, w); });
  // Port 0 lets the system pick a free one, so several tills can run side by side. Listening comes
  // before the thread starts, so `port_` is known when the constructor returns.
  port_ = Must(server_->Listen("127.0.0.1", 0), "listen");
  // Serve occupies its thread until the shutdown, so it gets one of its own; from here on requests
  // may run alongside the caller.
  serving_ = std::thread([this] { (void)server_->Serve(); });
}

// Runs the cup check alone, without HTTP, pricing or a sale, to show its share of a pay. Only the
// lines are copied into the checkout cart, and nothing is stored.
Status BenchTill::CheckCupsOfCart() const {
  checkout::Cart cart;
  cart.items = cart_->GetCart(handler::kTillCartKey).items;
  return checkout::CheckPrepared(cart, service::RequiredStepsThrough(preparations_));
}

// Shutdown makes Serve return, which the join then waits for. Only after that can no request be
// using the databases, so they are closed next.
BenchTill::~BenchTill() {
  (void)server_->Shutdown();
  // Destroying a std::thread that is still joinable would end the program.
  if (serving_.joinable()) serving_.join();
  tx.Close();
  mt.Close();
  // With an error code the removal reports a failure instead of throwing, and an exception leaving
  // a destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace pos::bench
