/*
 * Wires a checkout handler to a router so that a test can prepare state, send a request and look
 * at what reached the checkout. The helpers that open a shift, add lines or add promotions change
 * objects the handler's services share, so they work after construction and before each request.
 * The payment method catalogue is global: the constructor extends it and the destructor puts the
 * built-in list back. The checkout fake is guarded by a mutex because a test may hold one request
 * on another thread while it watches.
 */
#pragma once
// The paying requests over a real cart service, a shift service on in-memory shift and cashier
// tables (the open shift's cashier stored), the real pricing steps over an in-memory promotion
// store, and a checkout service fake that records what it is asked and can be held or made to fail.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/store.h"
#include "core/checkout/ports.h"
#include "core/checkout/shown_total.h"
#include "domain/errors.h"
#include "domain/fakes/cashier_repository.h"
#include "domain/fakes/customer_repository.h"
#include "domain/fakes/promotion_repository.h"
#include "domain/payment_catalog.h"
#include "handler/till/checkout/checkout_handler.h"
#include "server/router.h"
#include "service/cart/cart_service.h"
#include "service/promo/promotion_engine.h"
#include "service/shift/shift_service.h"

namespace pos::handler::testing {

inline constexpr char kTerminal[] = "T-01";

// Only GetOpen has behaviour. Close and Create succeed without storing anything, so the open shift
// changes only when a test sets it.
class FakeCheckoutShifts : public domain::ShiftRepository {
 public:
  std::optional<domain::Shift> open;
  std::optional<Error> fail;

  Status Close(const domain::Shift&) override { return Ok(); }
  Status Create(const domain::Shift&) override { return Ok(); }
  Result<std::vector<domain::Shift>> GetAll() override { return std::vector<domain::Shift>{}; }
  Result<domain::Shift> GetByID(const std::string&) override { return Fail(domain::ErrNoRows()); }
  Result<domain::Shift> GetOpen(const std::string& terminal_id) override {
    // A set error wins over an open shift. A shift of another terminal is reported just like no
    // shift at all.
    if (fail) return Fail(*fail);
    if (!open || open->terminal_id != terminal_id) return Fail(domain::ErrNoRows());
    return *open;
  }
};

// Answers every checkout with a stored sale unless told to fail; `during` runs inside the
// checkout (to hold it or to wait on the cancellation token).
class FakeCheckoutService : public checkout::Service {
 public:
  std::optional<Error> fail;
  // A failed status from it becomes the checkout's error. It runs without the mutex, so other
  // threads can still call Commands, Tokens and WaitEntered while a checkout is held here.
  std::function<Status(const checkout::CancelToken&)> during;
  // When set, a command naming the total its screen showed is priced with these steps and
  // refused as the real checkout refuses it when the total differs.
  PricingSteps pricing;
  int64_t next_folio = 101;

  // The order is record, notify, `during`, `fail`, price check, answer. A refused checkout is
  // therefore still recorded, but it uses up no folio.
  pos::Result<checkout::Result> Checkout(const checkout::CancelToken& cancel,
                                         const checkout::Command& command) override {
    {
      std::lock_guard lock(mu_);
      commands_.push_back(command);
      // Keeps the address and not a copy, so the pointer is good only as long as the caller's
      // token lives.
      tokens_.push_back(&cancel);
      entered_++;
    }
    cv_.notify_all();
    if (during) {
      if (auto st = during(cancel); !st) return Fail(st.error());
    }
    if (fail) return Fail(*fail);
    // No steps are set by default, so the shown total goes unchecked unless a test fills them in.
    if (!pricing.empty()) {
      auto priced = service::RunPricingSteps(pricing, command);
      if (!priced) return Fail(priced.error());
      if (auto st = checkout::CheckShownTotal(command.shown_total, *priced); !st) {
        return Fail(st.error());
      }
    }
    checkout::Result r;
    int64_t paid = 0;
    for (const auto& p : command.payments) paid += p.amount.Value();
    // The cart's own total, not the priced one: promotions do not lower it, and a command without
    // a cart counts as 0.
    int64_t total = command.cart ? command.cart->total.Value() : 0;
    // Taken again so that two checkouts finishing together get different folios.
    std::lock_guard lock(mu_);
    r.folio_number = next_folio++;
    r.sale.id = "sale-" + std::to_string(r.folio_number);
    r.sale.folio_number = r.folio_number;
    r.sale.total = money::Amount(total);
    // In hundredths: 600000 paid on 500000 gives 100000 back. Paying too little gives 0 and is not
    // refused here.
    r.change = money::Amount(paid > total ? paid - total : 0);
    return r;
  }

  std::vector<checkout::Command> Commands() {
    std::lock_guard lock(mu_);
    return commands_;
  }
  // Same order as Commands, since both lists grow under one lock: entry i belongs to command i.
  std::vector<const checkout::CancelToken*> Tokens() {
    std::lock_guard lock(mu_);
    return tokens_;
  }
  // Blocks until `n` checkouts have started.
  void WaitEntered(int n) {
    std::unique_lock lock(mu_);
    // The count covers the fake's whole life, so after one checkout the next is awaited with 2.
    // There is no timeout: if the request is refused before it gets here, this blocks forever.
    cv_.wait(lock, [&] { return entered_ >= n; });
  }

  // The lookups below know nothing of sales made by Checkout; they answer empty or with no rows.
  checkout::FolioInfoResult FolioInfo() override { return {}; }
  pos::Result<std::vector<domain::Sale>> GetRecentSales(int64_t) override { return {}; }
  pos::Result<domain::Sale> GetSale(const std::string&) override {
    return Fail(domain::ErrNoRows());
  }
  pos::Result<std::vector<domain::Sale>> GetSalesByShift(const std::string&) override { return {}; }
  pos::Result<std::vector<domain::Sale>> ListSales(const domain::SaleFilter&) override {
    return {};
  }
  int64_t PeekNextFolio() override { return next_folio; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<checkout::Command> commands_;
  std::vector<const checkout::CancelToken*> tokens_;
  int entered_ = 0;
};

// A method that needs a typed reference and one kept off the quick buttons.
inline domain::PaymentMethodInfo TransferMethod() {
  domain::PaymentMethodInfo m;
  m.method = "transfer";
  m.label = "Transferencia";
  m.icon = "🏦";
  m.color = "#0EA5E9";
  m.requires_reference = true;
  m.sort_order = 40;
  m.quick_access = true;
  m.is_active = true;
  return m;
}
// The label holds markup and the colour holds extra CSS, so tests can see the first escaped and
// the second kept out of the style attribute.
inline domain::PaymentMethodInfo VoucherMethod() {
  domain::PaymentMethodInfo m;
  m.method = "voucher";
  m.label = "Vale <b>almuerzo</b>";
  m.icon = "🎟";
  m.color = "red;background:url(x)";
  m.sort_order = 50;
  m.quick_access = false;
  m.is_active = true;
  return m;
}

class CheckoutHandlerTest : public ::testing::Test {
 protected:
  CheckoutHandlerTest() {
    std::vector<domain::PaymentMethodInfo> methods = domain::BuiltinPaymentMethods();
    methods.push_back(TransferMethod());
    methods.push_back(VoucherMethod());
    domain::ResetPaymentMethodCatalog(methods);

    config::Config cfg;
    cfg.terminal.id = kTerminal;
    cfg.terminal.name = "Caja 1";
    config_ = std::make_shared<config::ConfigStore>(cfg, "setup.json");
    service::ShiftServiceDeps sd;
    sd.shifts = shifts_;
    sd.cashiers = cashiers_;
    sd.config = config_;
    shift_ = std::make_shared<service::ShiftService>(std::move(sd));
    engine_ = std::make_shared<service::PromotionEngine>(promos_);
    domain::Cashier cashier;
    cashier.id = "cashier-7";
    cashier.name = "Ana";
    cashier.is_active = true;
    // The id must match the cashier that OpenShift puts on the shift.
    cashiers_->rows.push_back(cashier);

    CheckoutHandlerDeps deps;
    deps.cart = cart_;
    deps.shift = shift_;
    deps.sales = sales_;
    // As the till prices: the cart's customer's VIP mark read first.
    customers_->Add("vip", "Cliente VIP", true);
    deps.pricing = StandardPricingSteps(engine_, customers_);
    handler_ = std::make_unique<CheckoutHandler>(std::move(deps));
    auto st = handler_->RegisterRoutes(router_);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a constructor.
    EXPECT_TRUE(st) << (st ? "" : st.error().Message());
  }
  ~CheckoutHandlerTest() override {
    domain::ResetPaymentMethodCatalog(domain::BuiltinPaymentMethods());
  }

  void OpenShift() {
    domain::Shift s;
    s.id = "shift-1";
    s.terminal_id = kTerminal;
    s.cashier_id = "cashier-7";
    s.status = "open";
    shifts_->open = s;
  }

  // A line of `quantity` × `price` hundredths.
  void AddLine(const std::string& id, int64_t price, int64_t quantity = 1,
               int64_t tax_rate = 1900) {
    // Prices are in hundredths: 500000 with quantity 2 is a cart of $10.000.
    domain::Product p;
    p.id = id;
    p.name = "Producto " + id;
    p.sku = "SKU-" + id;
    p.category_id = "cat-1";
    p.price = money::Amount(price);
    p.tax_rate = tax_rate;
    p.is_active = true;
    // Goes to the "default" cart. A failed ASSERT leaves only this helper, and the test body
    // carries on.
    auto cart = cart_->AddItem("default", p, quantity, {}, {}, "");
    ASSERT_TRUE(cart) << cart.error().Message();
  }

  // A whole-cart percentage off when the first payment is `method`.
  void AddMethodPromotion(const std::string& method, int64_t percent) {
    // The value is in whole percent: 10 turns $10.000 into $9.000 for that method and leaves the
    // others alone.
    domain::Promotion p;
    p.id = "promo-" + method;
    p.name = "Promo " + method;
    p.type = std::string(domain::kPromotionPaymentMethod);
    p.payment_method = method;
    p.value = percent;
    p.is_active = true;
    promos_->rows.push_back(p);
  }

  // Returns only when the handler has answered, so a test that holds the checkout must post from
  // another thread.
  server::Response Post(std::string_view target, std::string_view body) {
    return router_.Serve(server::NewFormRequest("POST", target, body));
  }
  server::Response Get(std::string_view target) {
    return router_.Serve(server::NewRequest("GET", target));
  }

  // Members with an initialiser here exist before the constructor body runs, which hands them to
  // the services; the others stay null until it fills them.
  std::shared_ptr<FakeCheckoutShifts> shifts_ = std::make_shared<FakeCheckoutShifts>();
  std::shared_ptr<domain::fakes::FakeCashierRepository> cashiers_ =
      std::make_shared<domain::fakes::FakeCashierRepository>();
  std::shared_ptr<domain::fakes::FakePromotionRepository> promos_ =
      std::make_shared<domain::fakes::FakePromotionRepository>();
  std::shared_ptr<domain::fakes::FakeCustomerRepository> customers_ =
      std::make_shared<domain::fakes::FakeCustomerRepository>();
  std::shared_ptr<config::ConfigStore> config_;
  std::shared_ptr<service::ShiftService> shift_;
  std::shared_ptr<service::PromotionEngine> engine_;
  std::shared_ptr<service::CartService> cart_ = std::make_shared<service::CartService>();
  std::shared_ptr<FakeCheckoutService> sales_ = std::make_shared<FakeCheckoutService>();
  std::unique_ptr<CheckoutHandler> handler_;
  server::Router router_;
};

// Refusals come back with status 200, so the status alone cannot tell them from success. The
// message is matched as it appears in the HTML.
inline bool IsErrorBox(const server::Response& w, std::string_view message) {
  return w.status == 200 && w.body.find("alert-error") != std::string::npos &&
         w.body.find(message) != std::string::npos;
}

}  // namespace pos::handler::testing
