// Serves the selling page with the shift, checkout, login and help screens over a seeded
// temporary till on 127.0.0.1, for the browser test of a whole shift. The till starts without
// an open shift. Prints "LISTENING <port>" once ready; stops when its standard input closes or
// on SIGTERM.
//
//   shift_ui_server --static DIR
//
// The super user is "jefa" with the password of POS_ROOT_PASSWORD (set by the test).
#include <memory>
#include <string>

#include "base/files.h"
#include "folio/store.h"
#include "handler/auth/auth_handler.h"
#include "handler/auth/help_handler.h"
#include "handler/checkout/checkout_handler.h"
#include "handler/pos/ui_server.h"
#include "handler/session/cookie_sessions.h"
#include "handler/shift/shift_handler.h"
#include "repository/sqlite/cashier_repository.h"
#include "repository/sqlite/checkout_store.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_declaration_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "service/auth/auth_service.h"
#include "service/promo/promotion_engine.h"
#include "service/sale/sale_service.h"
#include "service/sale/terminal_processor.h"

using namespace pos;
using handler::testing::Die;

namespace {

// Price, charge, store: the checkout's own order, without hooks. (The checkout orchestrator of
// the sales service cannot be linked beside the cart service yet: both define the same
// "checkout in progress" error.)
class TillCheckout : public checkout::Service {
 public:
  // All three collaborators are moved in and later used without a null check, so each must be set.
  // The order inside `pricing` is kept, and it is the order in which the steps are applied.
  TillCheckout(std::shared_ptr<service::SaleService> sales, handler::PricingSteps pricing,
               std::shared_ptr<checkout::PaymentProcessor> processor)
      : sales_(std::move(sales)), pricing_(std::move(pricing)), processor_(std::move(processor)) {}

  // Works in three stages: run the pricing steps, take the payment, store the sale. The first
  // stage to fail returns its error at once, so a failed step means the processor is not called,
  // and a failed payment means FinalizeCheckout is not called.
  pos::Result<checkout::Result> Checkout(const checkout::CancelToken& cancel,
                                         const checkout::Command& command) override {
    // The caller's command is const, so pricing works on a copy that the loop replaces step by
    // step.
    checkout::Command priced = command;
    // Each step receives what the step before it returned, so changing the order of the steps can
    // change the priced command.
    for (const auto& step : pricing_) {
      auto next = step->Apply(priced);
      if (!next) return std::unexpected(next.error());
      priced = std::move(*next);
    }
    // The processor gets the priced command rather than the one the caller sent, so payment is
    // worked out on the figures the steps left.
    auto paid = processor_->Process(cancel, priced);
    if (!paid) return std::unexpected(paid.error());
    // Both values are moved into the request, so neither `priced` nor `paid` may be read after
    // this line.
    return sales_->FinalizeCheckout(checkout::FinalizeRequest{std::move(priced), std::move(*paid)});
  }
  checkout::FolioInfoResult FolioInfo() override { return sales_->FolioInfo(); }
  pos::Result<std::vector<domain::Sale>> GetRecentSales(int64_t limit) override {
    return sales_->GetRecentSales(limit);
  }
  pos::Result<domain::Sale> GetSale(const std::string& id) override { return sales_->GetSale(id); }
  pos::Result<std::vector<domain::Sale>> GetSalesByShift(const std::string& id) override {
    return sales_->GetSalesByShift(id);
  }
  pos::Result<std::vector<domain::Sale>> ListSales(const domain::SaleFilter& filter) override {
    return sales_->ListSales(filter);
  }
  int64_t PeekNextFolio() override { return sales_->PeekNextFolio(); }

 private:
  std::shared_ptr<service::SaleService> sales_;
  handler::PricingSteps pricing_;
  std::shared_ptr<checkout::PaymentProcessor> processor_;
};

// The screens this test drives, on the till's router, wired as the program wires them.
struct Screens {
  // Holds the services and handlers behind the routes. main keeps it as a local until Serve
  // returns, so the handlers live as long as the till is being served.
  std::shared_ptr<service::ShiftService> shift;
  std::shared_ptr<service::AuthService> auth;
  std::shared_ptr<handler::CookieSessions> sessions;  // the login cookie read over `auth`
  std::shared_ptr<checkout::Service> sales;
  std::unique_ptr<handler::ShiftHandler> shift_handler;
  std::unique_ptr<handler::CheckoutHandler> checkout_handler;
  std::unique_ptr<handler::AuthHandler> auth_handler;
  std::unique_ptr<handler::HelpHandler> help_handler;
};

// Builds from the bottom up: configuration, repositories, services, handlers, routes. The first
// part that cannot be built ends the wiring with a labelled failure.
Result<Screens> Wire(handler::testing::Till& t) {
  config::Config cfg = *t.cfg->Current();
  cfg.auth.root_user = "jefa";
  // Published before anything below reads the configuration: the auth service is created from
  // `t.cfg`, and the sale service's own copy is taken from it further down.
  t.cfg->Publish(cfg);

  Screens s;
  auto cashiers = std::make_shared<sqlite::CashierRepository>(t.mt);
  auto sales = std::make_shared<sqlite::SaleRepository>(t.tx);
  auto items = std::make_shared<sqlite::SaleItemRepository>(t.tx);
  auto payments = std::make_shared<sqlite::PaymentRepository>(t.tx);
  // The sales, items and payments repositories set here are the same objects the sale service gets
  // below, so closing a shift and storing a sale work on the same repositories.
  service::ShiftServiceDeps deps;
  deps.shifts = std::make_shared<sqlite::ShiftRepository>(t.tx);
  deps.cashiers = cashiers;
  deps.sales = sales;
  deps.sale_items = items;
  deps.config = t.cfg;
  deps.payments = payments;
  deps.shift_payments = std::make_shared<sqlite::ShiftPaymentDeclarationRepository>(t.tx);
  s.shift = std::make_shared<service::ShiftService>(std::move(deps));

  auto auth = service::AuthService::New(t.cfg, cashiers);
  if (!auth) return Fail("auth", auth.error());
  s.auth = *auth;
  // One session object serves both the till's handler and the shift handler, so they read a login
  // in the same way.
  s.sessions = std::make_shared<handler::CookieSessions>(s.auth);
  t.handler->AttachAuth(s.sessions);

  auto folios = folio::Store::Open(files::JoinPath(t.dir, "caf.json"));
  if (!folios) return Fail("folios", folios.error());
  // A separate holder with a snapshot of the configuration. Publishing to `t.cfg` afterwards does
  // not change what the sale service sees.
  auto sale_cfg = std::make_shared<config::Shared<config::Config>>(*t.cfg->Current());
  auto sale_service =
      std::make_shared<service::SaleService>(std::make_shared<sqlite::CheckoutStore>(t.tx, t.mt),
                                             sales, items, payments, *folios, sale_cfg);
  // The engine is shared by the two sets of pricing steps below, the checkout's and the checkout
  // handler's, so both price with the same promotions.
  auto engine = std::make_shared<const service::PromotionEngine>(t.promotions);
  auto orchestrator = std::make_shared<TillCheckout>(
      sale_service, handler::StandardPricingSteps(engine), service::NewPaymentProcessor({}));
  s.sales = orchestrator;

  s.shift_handler = std::make_unique<handler::ShiftHandler>(handler::ShiftHandlerDeps{
      .cfg = t.cfg, .shift = s.shift, .sessions = s.sessions, .now = nullptr});
  s.checkout_handler = std::make_unique<handler::CheckoutHandler>(
      handler::CheckoutHandlerDeps{.cart = t.cart,
                                   .shift = s.shift,
                                   .sales = orchestrator,
                                   .pricing = handler::StandardPricingSteps(engine)});
  config::TemaConfig tema;
  s.auth_handler = std::make_unique<handler::AuthHandler>(t.cfg, tema, s.auth);
  s.help_handler = std::make_unique<handler::HelpHandler>(t.cfg, tema);
  // The braces evaluate all four registrations, left to right, before the loop looks at the first
  // status. A failure in one therefore does not stop the others from registering, and the first
  // error in that order is the one returned.
  for (auto st :
       {s.shift_handler->RegisterRoutes(*t.router), s.checkout_handler->RegisterRoutes(*t.router),
        s.auth_handler->RegisterRoutes(*t.router), s.help_handler->RegisterRoutes(*t.router)}) {
    if (!st) return Fail("routes", st.error());
  }
  return s;
}

}  // namespace

// Start, create the till, wire the screens, serve: each step needs the one before. When Start
// gives no server, its error is the exit code itself, while later failures go through Die with
// their message.
int main(int argc, char** argv) {
  auto server = handler::testing::UiServer::Start(argc, argv, {.temp_prefix = "pos-shift-ui"});
  if (!server) return server.error();

  auto till = server->CreateTill();
  if (!till) return Die(till.error().Message());
  auto screens = Wire(**till);
  if (!screens) return Die(screens.error().Message());
  // The till is handed over only once its routes are registered. `screens` is destroyed after this
  // call has returned.
  return server->Serve(std::move(*till));
}
