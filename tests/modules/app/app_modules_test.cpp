// The application modules wired over real databases in a temporary working folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "aimodel/model_api.h"
#include "base/log.h"
#include "core/checkout/ports.h"
#include "core/terminal/registry.h"
#include "domain/payment_catalog.h"
#include "domain/readonly_query.h"
#include "folio/store.h"
#include "modules/app/app_fixture.h"
#include "modules/app/app_modules.h"
#include "modules/app/hook_plan.h"
#include "mpago/client.h"
#include "mpqr/client.h"
#include "repository/sqlite/cashier_repository.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/stock_repository.h"
#include "server/server.h"
#include "server/session.h"
#include "service/admin/admin_service.h"
#include "service/aiquery/ai_query_service.h"
#include "service/auth/auth_service.h"
#include "service/cart/cart_service.h"
#include "service/catalog/catalog_service.h"
#include "service/promo/promotion_engine.h"
#include "service/promoai/promotion_ai.h"
#include "service/sale/checkout_orchestrator.h"
#include "service/sale/sale_service.h"
#include "service/shift/shift_service.h"
#include "tbk/broker.h"
#include "tbk/client.h"

namespace pos {
namespace {

using testing::WorkFolder;
using testing::WorkFolderOptions;

// Registers the full module list the way the server does, so a failure comes back with the
// module's name in front ("módulo app-sales: ..."). Tests that call Register on a single module
// get the bare message instead.
Status RegisterAll(module::Registry& registry) {
  auto modules = appmodules::AppModules();
  return server::RegisterModules(registry, modules);
}

// Two ice creams of 2.500 paid with 6.000 in cash, in a shift opened for a new cashier (a sale
// belongs to an open shift of a cashier); no shift id when the shift cannot be opened.
checkout::Command CashSaleInOpenShift(const WorkFolder& folder, module::Registry& registry) {
  // A shift id is set only near the end, so a command returned early has an empty one. Callers
  // must check for that with ASSERT, because the EXPECT calls here record a failure but do not
  // stop the test.
  checkout::Command cmd;
  domain::Cashier cashier{"c-1", "br-1", "Ana", "1234", "cajero", true, Time::Now(), Time::Now()};
  EXPECT_TRUE(sqlite::CashierRepository(*folder.Shared().mt).Create(cashier));
  auto shift = (*registry.Resolve<service::ShiftService>())->OpenShift("c-1", money::Amount(0));
  EXPECT_TRUE(shift) << shift.error().Message();
  if (!shift) return cmd;

  checkout::Cart cart;
  checkout::CartItem item;
  item.product_id = "p-1";
  item.product_name = "Helado";
  // Amounts are written in hundredths: 250000 stands for 2.500. Two units make 500000, and the
  // cash payment of 600000 leaves 100000 as change.
  item.unit_price = money::Amount(250000);
  item.quantity = 2;
  // The rate is not added on top of the price: the checkout test expects a total of exactly 2 x
  // 250000 = 500000 with this rate set.
  item.tax_rate = 1900;
  cart.items.push_back(item);
  cmd.session_id = "default";
  cmd.shift_id = shift->id;
  cmd.cashier_id = "c-1";
  cmd.cart = cart;
  // More than the total, in cash: the manual processor gives the change.
  cmd.payments.push_back({"cash", money::Amount(600000), ""});
  return cmd;
}

TEST(AppModules, ListKeepsTheFixedOrder) {
  const std::vector<std::string> order = {"app-auth",
                                          "app-catalog",
                                          "app-cart",
                                          "app-promotions",
                                          "app-shift",
                                          "app-admin",
                                          "app-inventory-count",
                                          "app-ai",
                                          "app-tbk",
                                          "app-mpago",
                                          "app-mpqr",
                                          "app-sales"};
  // next is the index just after the last match, and each search starts there. After "app-cart" at
  // index 2 it is 3, so "app-shift" at index 4 would be accepted even with "app-promotions"
  // absent, while a repeated or earlier name would reach the end and fail.
  size_t next = 0;
  for (module::Module* m : appmodules::AppModules()) {
    auto it = std::find(order.begin() + static_cast<long>(next), order.end(), m->Name());
    ASSERT_NE(it, order.end()) << m->Name() << " is unknown or out of order";
    next = static_cast<size_t>(it - order.begin()) + 1;
  }
  // The loop also accepts a list that stops early, so the last place is checked separately. The
  // sales module resolves the promotion engine while registering, which therefore has to be
  // provided by then.
  EXPECT_EQ(appmodules::AppModules().back()->Name(), "app-sales");
}

TEST(AppModules, EveryServiceIsProvidedUnderItsKey) {
  WorkFolder folder;
  auto registry = folder.NewRegistry();
  auto st = RegisterAll(*registry);
  ASSERT_TRUE(st) << st.error().Message();

  // Each Resolve looks up by type and converts to false when nothing was provided under it. The
  // default settings enable no payment terminal, so the terminal clients are left to the tests
  // that configure them.
  EXPECT_TRUE(registry->Resolve<service::AuthService>());
  EXPECT_TRUE(registry->Resolve<server::SessionSource>());
  EXPECT_TRUE(registry->Resolve<service::CatalogService>());
  EXPECT_TRUE(registry->Resolve<service::CartService>());
  EXPECT_TRUE(registry->Resolve<domain::PromotionRepository>());
  EXPECT_TRUE(registry->Resolve<service::PromotionEngine>());
  EXPECT_TRUE(registry->Resolve<service::ShiftService>());
  EXPECT_TRUE(registry->Resolve<service::AdminService>());
  EXPECT_TRUE(registry->Resolve<folio::Store>());
  EXPECT_TRUE(registry->Resolve<service::SaleService>());
  EXPECT_TRUE(registry->Resolve<checkout::Reader>());
  EXPECT_TRUE(registry->Resolve<service::CheckoutOrchestrator>());
  EXPECT_TRUE(registry->Resolve<checkout::Service>());
  EXPECT_TRUE(registry->Resolve<aimodel::ModelAPIService>());
  EXPECT_TRUE(registry->Resolve<domain::QueryableData>());
  EXPECT_TRUE(registry->Resolve<service::AIQueryService>());
  EXPECT_TRUE(registry->Resolve<service::PromotionAI>());
}

// Makes two sales with the same command in the same open shift. The first checks folio, total,
// change and storage; the second switches the line to a product with known stock to observe the
// hook that runs after a sale.
TEST(AppModules, CheckoutRunsThroughTheComposedPipeline) {
  WorkFolder folder;
  auto registry = folder.NewRegistry();
  ASSERT_TRUE(RegisterAll(*registry));
  auto sales = registry->Resolve<checkout::Service>();
  ASSERT_TRUE(sales);
  checkout::Command cmd = CashSaleInOpenShift(folder, *registry);
  ASSERT_FALSE(cmd.shift_id.empty());

  auto result = (*sales)->Checkout(checkout::CancelToken::Never(), cmd);
  ASSERT_TRUE(result) << result.error().Message();
  // The default folio file starts at 1 with folio_actual 0, so the first sale takes folio 1, and
  // the store's snapshot below must have advanced to 1 as well.
  EXPECT_EQ(result->folio_number, 1);
  EXPECT_EQ(result->sale.total, money::Amount(500000));
  EXPECT_EQ(result->change, money::Amount(100000));
  auto stored = (*sales)->GetSale(result->sale.id);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ((*registry->Resolve<folio::Store>())->Snapshot().folio_actual, 1);

  // The stock hook runs after the sale: the product's stock goes down by the units sold.
  auto mt = folder.Shared().mt;
  // The category row goes in first because the product row refers to it by id.
  ASSERT_TRUE(mt->Exec("INSERT INTO categories (id, name) VALUES ('cat-t', 'Test')"));
  ASSERT_TRUE(
      mt->Exec("INSERT INTO products (id, category_id, sku, name, price, is_active) "
               "VALUES ('p-2', 'cat-t', 'CONO', 'Cono', 100000, 1)"));
  sqlite::StockRepository stock(*mt);
  // The opening stock goes in through the repository as an adjustment of 10, so the later level
  // has a known starting point: 10 - 3 sold = 7.
  sqlite::StockChange initial;
  initial.product_id = "p-2";
  initial.quantity = 10;
  initial.type = "adjustment";
  initial.at = Time::Now();
  ASSERT_TRUE(stock.ApplyChange(initial));
  // Only the product id and the quantity change; the line keeps its unit price of 250000. The
  // exact payment is thus 3 x 250000 = 750000, not a figure based on the 100000 in the product
  // row.
  cmd.cart->items[0].product_id = "p-2";
  cmd.cart->items[0].quantity = 3;
  cmd.payments = {{"cash", money::Amount(750000), ""}};
  auto second = (*sales)->Checkout(checkout::CancelToken::Never(), cmd);
  ASSERT_TRUE(second) << second.error().Message();
  auto level = stock.GetByProductID("p-2");
  // Two checks in one: the query has to succeed, and it has to have found a stock row, before the
  // level is read through both layers.
  ASSERT_TRUE(level && *level);
  EXPECT_EQ((*level)->stock_fisico, 7);
}

// The non-fiscal document hook wins over the boleta and runs after the sale; an enabled boleta
// without an address installs nothing.
TEST(AppModules, TheDocumentHookOfTheSettingsRunsAfterTheSale) {
  struct Case {
    const char* name;
    std::string dte;
    std::vector<std::string> types;
  };
  // The first case enables both kinds of document and expects only the non-fiscal event. In the
  // second, the address is just blanks and a slash, which counts as no address, so the sale goes
  // through without any document event.
  const Case cases[] = {
      {"non-fiscal document", R"("dnf_enabled": true, "enabled": true)", {"dnf_generated"}},
      {"boleta without address", R"("enabled": true, "base_url": " / ")", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkFolderOptions options;
    // The fragment starts with a comma because it is pasted after the last member of setup.json.
    // The second case yields: , "dte": {"enabled": true, "base_url": " / "}
    options.extra_setup = R"(, "dte": {)" + c.dte + "}";
    WorkFolder folder(options);
    auto registry = folder.NewRegistry();
    ASSERT_TRUE(RegisterAll(*registry));
    checkout::Command cmd = CashSaleInOpenShift(folder, *registry);
    ASSERT_FALSE(cmd.shift_id.empty());
    auto result =
        (*registry->Resolve<checkout::Service>())->Checkout(checkout::CancelToken::Never(), cmd);
    ASSERT_TRUE(result) << result.error().Message();
    // The query asks for the boleta's success and failure events as well as the expected type. A
    // boleta hook installed by mistake would then add an entry to the list and break the
    // comparison below.
    auto events = sqlite::OutboxRepository(*folder.Shared().tx)
                      .ListByEventTypes({"dnf_generated", "dte_emitted", "dte_failed"}, 0);
    ASSERT_TRUE(events) << events.error().Message();
    std::vector<std::string> types;
    for (const auto& e : *events) {
      types.push_back(e.event_type);
      // The aggregate id ties the event to the sale just made, so an event recorded for something
      // else cannot satisfy the test.
      EXPECT_EQ(e.aggregate_id, result->sale.id);
    }
    EXPECT_EQ(types, c.types);
  }
}

TEST(AppModules, TheServerRefusesToStartWithoutTheLoginService) {
  WorkFolder folder;
  auto without_auth = appmodules::AppModules();
  // Removing the first element relies on app-auth leading the list, as the fixed order test
  // requires. The remaining modules still register, so the failure comes from the server's own
  // lookup of the login service.
  without_auth.erase(without_auth.begin());  // app-auth
  std::vector<module::HTTPModule*> none;
  auto created = server::Server::New(folder.NewRegistry(), without_auth, none);
  ASSERT_FALSE(created);
  // rfind with position 0 can match only at the start, so comparing with 0 is a prefix test. The
  // text after the prefix is left open, and the whole message is printed on failure. The other
  // tests here use the same form.
  EXPECT_EQ(created.error().Message().rfind("resolving auth service: ", 0), 0u)
      << created.error().Message();

  // The counterpart with the full list shows that the folder and its settings are good enough to
  // start, so the missing module alone explains the refusal above. It gets its own registry, free
  // of what the failed attempt provided.
  auto all = appmodules::AppModules();
  EXPECT_TRUE(server::Server::New(folder.NewRegistry(), all, none));
}

TEST(AppModules, SalesModuleRefusesToStartWithoutAValidFolioFile) {
  struct Case {
    const char* name;
    bool write;
    std::string caf;
    std::string want;
  };
  // One case for each stage at which the file can fail: it is absent, it does not parse, or it
  // parses but its range is reversed (10 to 5). With write false the caf text is ignored, so its
  // empty value does not fall back to the default range.
  const Case cases[] = {
      {"missing", false, "", "cargando control de folios (caf.json): caf.json: no existe"},
      {"not json", true, "{nope", "cargando control de folios (caf.json): caf.json: línea 1"},
      {"bad range", true, R"({"folio_inicial": 10, "folio_final": 5})",
       "cargando control de folios (caf.json): caf.json: folio_final 5 es menor que "
       "folio_inicial 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkFolderOptions options;
    options.write_caf = c.write;
    options.caf_text = c.caf;
    WorkFolder folder(options);
    auto registry = folder.NewRegistry();
    auto st = RegisterAll(*registry);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message().rfind("módulo app-sales: " + c.want, 0), 0u)
        << st.error().Message();
    // The start shows the owner's words alone.
    EXPECT_EQ(OwnerMessage(st.error()).rfind("caf.json: ", 0), 0u) << OwnerMessage(st.error());
    // A refused start must not leave a usable checkout behind: the failing module has provided no
    // checkout service under its key.
    EXPECT_FALSE(registry->Resolve<checkout::Service>());
  }
}

TEST(AppModules, MissingDependenciesNameWhatWasMissing) {
  // An empty registry makes each module fail at the first object it asks for, so the wanted text
  // also pins which dependency is resolved first. No working folder is needed, since nothing gets
  // as far as a file or a database.
  module::Registry empty;
  struct Case {
    module::Module* module;
    const char* want;
  };
  appmodules::AuthModule auth;
  appmodules::CatalogModule catalog;
  appmodules::PromotionsModule promotions;
  appmodules::ShiftModule shift;
  appmodules::AdminModule admin;
  appmodules::SalesModule sales;
  appmodules::MPQRModule mpqr;
  // The fragments end at the colon, leaving the name of the missing key unchecked. There is no
  // "módulo ..." prefix because Register is called directly rather than through the server.
  const Case cases[] = {
      {&auth, "resolving config: service not found: "},
      {&catalog, "resolving mt db: service not found: "},
      {&promotions, "resolving mt db: service not found: "},
      {&shift, "resolving tx db: service not found: "},
      {&admin, "resolving mt db: service not found: "},
      {&sales, "resolving tx db: service not found: "},
      {&mpqr, "resolving config: service not found: "},
  };
  for (const Case& c : cases) {
    auto st = c.module->Register(empty);
    ASSERT_FALSE(st) << c.module->Name();
    EXPECT_EQ(st.error().Message().rfind(c.want, 0), 0u) << st.error().Message();
  }

  // With the shared objects but no promotion engine, the sales module stops at the engine.
  WorkFolder folder;
  // This registry already holds the databases and settings, so the same module gets past the tx db
  // lookup that stopped it above and fails at a later one.
  auto registry = folder.NewRegistry();
  auto st = sales.Register(*registry);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("resolving promotion engine: service not found: ", 0), 0u)
      << st.error().Message();
}

// The administration module loads the payment catalogue from the table; an unreadable table
// stops the start instead of selling with a stale catalogue.
TEST(AppModules, AdminModuleLoadsThePaymentCatalogueOrRefusesToStart) {
  {
    // The inner block destroys the first folder, restoring the current folder, before the second
    // one is created. The row is inserted before Register because that call is what reads the
    // table.
    WorkFolder folder;
    ASSERT_TRUE(folder.Shared().mt->Exec(
        "INSERT INTO payment_methods (id, code, label, is_active, sort_order) "
        "VALUES ('pm-gift', 'gift_card', 'Gift card', 1, 50)"));
    auto registry = folder.NewRegistry();
    appmodules::AdminModule admin;
    auto st = admin.Register(*registry);
    ASSERT_TRUE(st) << st.error().Message();
    // The lookup is a free function over a process-wide catalogue, so finding the new code there
    // proves that Register published the rows and did not merely read them.
    EXPECT_EQ(domain::LookupPaymentMethod("gift_card").label, "Gift card");
    EXPECT_TRUE(domain::LookupPaymentMethod("gift_card").is_active);
  }
  WorkFolder folder;
  // The migrations have already created the table, so dropping it here makes the load query itself
  // fail. An empty table would be a different case.
  ASSERT_TRUE(folder.Shared().mt->Exec("DROP TABLE payment_methods"));
  auto registry = folder.NewRegistry();
  appmodules::AdminModule admin;
  auto st = admin.Register(*registry);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("loading payment methods: ", 0), 0u) << st.error().Message();
  // The load failure must come before the service is provided; otherwise a caller could obtain an
  // administration service from a start that was refused.
  EXPECT_FALSE(registry->Resolve<service::AdminService>());
}

TEST(AppModules, PaymentModulesLogOneLineForTheirSettings) {
  struct Case {
    const char* name;
    std::string setup;
    std::string want;
  };
  // Each integration appears twice: switched off, and switched on with settings that cannot work.
  // A lone slash counts as no address and a token of blanks as no token. Registration still
  // succeeds in all these cases, so a bad terminal setting costs only that integration, whereas a
  // bad folio file stops the start.
  const Case cases[] = {
      {"tbk off", "", "[tbk-module] integración Transbank deshabilitada (tbk.enabled=false)"},
      {"tbk slash only", R"(, "tbk": {"enabled": true, "base_url": "/"})",
       "[tbk-module] configuración inválida; cliente no instanciado"},
      {"mpago off", "",
       "[mpago-module] integración MercadoPago deshabilitada (mpago.enabled=false)"},
      {"mpago no terminal", R"(, "mpago": {"enabled": true, "access_token": "tok"})",
       "[mpago-module] configuración inválida; cliente no instanciado (access_token y "
       "terminal_id son obligatorios)"},
      {"mpqr off", "",
       "[mpqr-module] integración Mercado Pago QR deshabilitada (mpqr.enabled=false)"},
      {"mpqr blank token", R"(, "mpqr": {"enabled": true, "access_token": "   "})",
       "[mpqr-module] configuración inválida; cliente no instanciado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkFolderOptions options;
    options.extra_setup = c.setup;
    WorkFolder folder(options);
    auto registry = folder.NewRegistry();
    // The capture has to exist before the modules register, since the lines under test are written
    // during registration.
    log::Capture capture;
    ASSERT_TRUE(RegisterAll(*registry));
    EXPECT_TRUE(capture.Contains(c.want)) << capture.Text();
  }
}

TEST(AppModules, AConfiguredTerminalBridgeIsProvidedWithItsBroker) {
  // Both runs share the same assertions, with configured as the expected value: client, broker and
  // ready line must be present together or absent together. The two trailing slashes of the
  // address are gone from the logged form, which shows that it is normalised first.
  for (bool configured : {false, true}) {
    WorkFolderOptions options;
    if (configured) {
      options.extra_setup = R"(, "tbk": {"enabled": true, "base_url": "http://127.0.0.1:3333//"})";
    }
    WorkFolder folder(options);
    auto registry = folder.NewRegistry();
    log::Capture capture;
    ASSERT_TRUE(RegisterAll(*registry));
    EXPECT_EQ(static_cast<bool>(registry->Resolve<tbk::Client>()), configured);
    EXPECT_EQ(static_cast<bool>(registry->Resolve<tbk::Broker>()), configured);
    EXPECT_EQ(
        capture.Contains("[tbk-module] cliente Transbank listo (base_url=http://127.0.0.1:3333)"),
        configured)
        << capture.Text();
  }
}

// Each configured terminal files its kind; the checkout names at start-up only the kinds that
// have none.
TEST(AppModules, ConfiguredTerminalsAreFiledAndTheRestNamedAtStart) {
  WorkFolderOptions options;
  options.extra_setup =
      R"(, "tbk": {"enabled": true, "base_url": "http://127.0.0.1:3333"},
          "mpago": {"enabled": true, "access_token": "APP_USR-tok", "terminal_id": "PAX_1"})";
  WorkFolder folder(options);
  auto registry = folder.NewRegistry();
  log::Capture capture;
  ASSERT_TRUE(RegisterAll(*registry));
  auto terminals = registry->Resolve<terminal::Registry>();
  ASSERT_TRUE(terminals);
  auto authorizers = (*terminals)->Authorizers();
  // Exactly two entries are expected, in the order of the module list: tbk registers before mpago.
  // Swapping those modules would break the indexes below.
  ASSERT_EQ(authorizers.size(), 2u);
  EXPECT_EQ(authorizers[0]->Terminal(), "transbank");
  EXPECT_EQ(authorizers[1]->Terminal(), "mpago");
  EXPECT_TRUE(registry->Resolve<mpago::Client>());
  EXPECT_TRUE(
      capture.Contains("[mpago-module] cliente MercadoPago Point listo (terminal_id=PAX_1)"))
      << capture.Text();
  // The client was built with this token, yet the captured log must not contain it. The terminal
  // id may appear, as the ready line above shows.
  EXPECT_FALSE(capture.Contains("APP_USR-tok"));
  EXPECT_TRUE(capture.Contains("[checkout] terminal \"mpago_qr\" sin integración configurada"))
      << capture.Text();
  EXPECT_FALSE(capture.Contains("[checkout] terminal \"transbank\" sin integración"));
  EXPECT_FALSE(capture.Contains("[checkout] terminal \"mpago\" sin integración"));
}

TEST(AppModules, AConfiguredQRClientIsFiledWithoutLoggingItsSecrets) {
  WorkFolderOptions options;
  // The settings are deliberately untidy: the mode has blanks and a capital letter, and the
  // address ends in a slash. The client must still be built, with the slash trimmed from its base
  // address.
  options.extra_setup =
      R"(, "mpqr": {"enabled": true, "access_token": "APP_USR-qr-tok", "qr_mode": " Dynamic ",
                    "cashbox_id": "CAJA-QR-7", "webhook_secret": "whsec-qr",
                    "api_base_url": "http://127.0.0.1:3334/"})";
  WorkFolder folder(options);
  auto registry = folder.NewRegistry();
  log::Capture capture;
  ASSERT_TRUE(RegisterAll(*registry));
  auto terminals = registry->Resolve<terminal::Registry>();
  ASSERT_TRUE(terminals);
  auto authorizers = (*terminals)->Authorizers();
  // Only the QR integration is enabled, so it must be the sole authorizer filed, and the checkout
  // must not report that terminal as lacking an integration.
  ASSERT_EQ(authorizers.size(), 1u);
  EXPECT_EQ(authorizers[0]->Terminal(), "mpago_qr");
  auto client = registry->Resolve<mpqr::Client>();
  ASSERT_TRUE(client);
  EXPECT_EQ((*client)->BaseURL(), "http://127.0.0.1:3334");
  EXPECT_TRUE(
      capture.Contains("[mpqr-module] cliente Mercado Pago QR listo (cashbox_id=CAJA-QR-7)"))
      << capture.Text();
  EXPECT_FALSE(capture.Contains("[checkout] terminal \"mpago_qr\" sin integración"))
      << capture.Text();
  // Both the access token and the webhook secret have to stay out of the log; the ready line
  // identifies the client by its cashbox id instead.
  EXPECT_FALSE(capture.Contains("APP_USR-qr-tok"));
  EXPECT_FALSE(capture.Contains("whsec-qr"));
}

TEST(AppModules, QRModuleMakesTheCatalogueKnowTheQRMethod) {
  // The payment catalogue is shared by the whole process, so each step resets it to a known
  // content before calling Register. The same registry serves all three calls, which works because
  // the default settings leave the integration off.
  WorkFolder folder;
  auto registry = folder.NewRegistry();
  appmodules::MPQRModule mpqr;

  // Absent: the built-in entry is registered, though the integration is off.
  domain::ResetPaymentMethodCatalog(domain::BuiltinPaymentMethods());
  ASSERT_TRUE(mpqr.Register(*registry));
  EXPECT_EQ(domain::LookupPaymentMethod("mercadopago_qr").terminal, "mpago_qr");

  // Already there with the QR terminal: the stored entry stays as it is.
  domain::PaymentMethodInfo own = domain::MercadoPagoQRPaymentMethod();
  // Label and order are changed so that the stored entry can be told apart from the built-in one.
  // If Register overwrote it, the label check would fail.
  own.label = "QR de la tienda";
  own.sort_order = 7;
  domain::ResetPaymentMethodCatalog({own});
  ASSERT_TRUE(mpqr.Register(*registry));
  EXPECT_EQ(domain::LookupPaymentMethod("mercadopago_qr").label, "QR de la tienda");

  // There but on another terminal: replaced by the QR entry.
  own.terminal = "";
  domain::ResetPaymentMethodCatalog({own});
  ASSERT_TRUE(mpqr.Register(*registry));
  EXPECT_EQ(domain::LookupPaymentMethod("mercadopago_qr").terminal, "mpago_qr");
  // Puts the built-in entries back so that later tests in the same process do not inherit this
  // one's catalogue.
  domain::ResetPaymentMethodCatalog(domain::BuiltinPaymentMethods());
}

TEST(AppModules, EnabledButUnbuildableHooksWarnOnce) {
  struct Case {
    const char* name;
    // Changes a default-constructed configuration in memory. HookWarnings needs only that value,
    // so these cases run without a working folder or a registry.
    std::function<void(config::Config&)> set;
    std::vector<std::string> want;  // fragments, one warning each
  };
  const Case cases[] = {
      {"nothing enabled", [](config::Config&) {}, {}},
      {"dnf wins over dte and is built",
       [](config::Config& c) {
         // No boleta address is set here, yet no warning is expected: with the non-fiscal document
         // enabled the boleta hook is not the one chosen, so its missing address does not matter.
         c.dte.dnf_enabled = true;
         c.dte.enabled = true;
       },
       {}},
      {"dte without url",
       [](config::Config& c) {
         c.dte.enabled = true;
         c.dte.base_url = "///";
       },
       {"dte.base_url está vacío"}},
      {"dte with a url of blanks and slashes",
       [](config::Config& c) {
         c.dte.enabled = true;
         c.dte.base_url = " / ";
       },
       {"dte.base_url está vacío"}},
      {"dte token over plain http to another host",
       [](config::Config& c) {
         // The token warning needs three things together: a token, plain http and a host other
         // than the loopback. This case has them all, and each of the next three removes one of
         // them and must stay silent.
         c.dte.enabled = true;
         c.dte.base_url = "http://192.168.1.20:8080";
         c.dte.token = "t";
       },
       {"dte.token se envía sin cifrar"}},
      {"dte token over http to the loopback",
       [](config::Config& c) {
         c.dte.enabled = true;
         c.dte.base_url = "http://127.0.0.1:8080/";
         c.dte.token = "t";
       },
       {}},
      {"dte token over https",
       [](config::Config& c) {
         c.dte.enabled = true;
         c.dte.base_url = "https://dte.example";
         c.dte.token = "t";
       },
       {}},
      {"dte without token over plain http",
       [](config::Config& c) {
         c.dte.enabled = true;
         c.dte.base_url = "http://192.168.1.20:8080";
       },
       {}},
      {"erp without company db",
       [](config::Config& c) {
         // The service address is given but the company database is not, so the sales hook cannot
         // be built and the one warning names the missing setting.
         c.sap.sales.enabled = true;
         c.sap.service_layer_v1_url = "https://erp.example/b1s/v1/";
       },
       {"falta sap.company_db"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg;
    c.set(cfg);
    auto got = appmodules::HookWarnings(cfg);
    // ASSERT is needed for the size: the loop indexes want by the positions of got, and a surplus
    // warning would read past its end. It also enforces the silence expected where want is empty.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NE(got[i].find(c.want[i]), std::string::npos) << got[i];
    }
  }
}

}  // namespace
}  // namespace pos
