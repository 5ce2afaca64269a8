#include "handler/till/checkout/checkout_handler.h"

#include <algorithm>
#include <optional>

#include "base/json.h"
#include "base/text.h"
#include "core/checkout/offered_methods.h"
#include "core/checkout/shown_total.h"
#include "core/checkout/tender.h"
#include "domain/payment_catalog.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "handler/till/checkout/checkout_models.h"
#include "handler/till/checkout/pay_form.h"
#include "handler/till/checkout/repriced_notice.h"
#include "handler/till/pos/cart_version.h"
#include "handler/till/pos/removed_lines_notice.h"

namespace pos::handler {

CheckoutHandler::CheckoutHandler(CheckoutHandlerDeps deps) : deps_(std::move(deps)) {}

// A tab that shows another state of the cart than the stored one (another tab changed it, or
// the back office changed its price) is told what changed, charges nothing, and redraws its
// cart panel on the trigger.
bool CheckoutHandler::RefuseStaleCart(const server::Request& r, server::Response& w,
                                      const service::Cart& cart) {
  if (ShowsCart(r, cart)) return false;
  w.Set("HX-Trigger", kCartStaleTrigger);
  view::RenderError(w, StaleCartMessage(r, cart));
  return true;
}

namespace {

// What the request pays, as the form it comes from priced it: the method of a one-tap payment
// or of a method's own form for the whole cart, the rows of a payment form; none for the forms
// that show every method.
std::vector<checkout::PaymentInput> PayingIn(const server::Request& r, const service::Cart& cart) {
  if (const std::string method = r.FormValue("method"); !method.empty())
    return {checkout::PaymentInput{method, cart.total, ""}};
  PayRows rows = PaymentRowsFromForm(r);
  if (!rows.error.empty()) return {};
  return rows.rows;
}

}  // namespace

std::string CheckoutHandler::StaleCartMessage(const server::Request& r, const service::Cart& cart) {
  const auto shown = ShownCartVersion(r);
  if (!shown) return kCartChangedElsewhere;
  // Only changes made elsewhere followed the version shown when that version is one of theirs:
  // the cart's own changes forget them.
  auto missed = [&](const auto& changes) {
    return std::any_of(changes.begin(), changes.end(),
                       [&](const auto& c) { return c.version == *shown; });
  };
  if (!missed(cart.repriced_from) && !missed(cart.removed_from)) return kCartChangedElsewhere;
  // Told in the figures of the method being paid: what it charges now, and against what that
  // screen showed it to charge. A panel names the cart before any method is chosen.
  const std::vector<checkout::PaymentInput> paying = PayingIn(r, cart);
  auto now = service::RunPricingSteps(deps_.pricing, BuildCheckoutCommand(cart, {}, paying));
  if (!now) return kCartChangedElsewhere;
  const service::CartPrice price = service::PriceOf(*now, cart.version);
  std::optional<service::CartPrice> was;
  if (auto total = ShownTotalFromForm(r); total && *total && !paying.empty()) {
    was = deps_.cart->ShownPrice(kTillCartKey, paying.front().method, *shown, (*total)->Pesos());
  }
  std::vector<std::string> removed;
  for (const service::RemovedLines& taken : cart.removed_from) {
    if (taken.version >= *shown)
      removed.insert(removed.end(), taken.names.begin(), taken.names.end());
  }
  if (!removed.empty()) {
    // Said here, the panel drawn next need not say it again.
    deps_.cart->TakeUnsaidRemovals(kTillCartKey);
    // A discount that follows the lines (a percentage) changes with them: only promotions that
    // stopped or started to apply are news.
    return RemovedLinesNotice(
        removed, price.total,
        was ? PromotionChanges(*was, price, false) : std::vector<std::string>{});
  }
  for (const service::CartPrice& panel : cart.repriced_from) {
    if (panel.version != *shown) continue;
    // A screen this till did not draw (or a form without its total) is held to the panel's
    // price of that version: right unless the method's own promotion applied before as well.
    return RepricedNotice(was ? *was : panel, price);
  }
  return kCartChangedElsewhere;
}

std::string CheckoutHandler::ChangedTotalMessage(
    const service::Cart& cart, const std::vector<checkout::PaymentInput>& payments,
    money::Amount shown) {
  auto now = service::RunPricingSteps(deps_.pricing, BuildCheckoutCommand(cart, {}, payments));
  if (!now) return now.error().Message();
  const service::CartPrice price = service::PriceOf(*now, cart.version);
  const std::string method = payments.empty() ? "" : payments.front().method;
  auto was = deps_.cart->ShownPrice(kTillCartKey, method, cart.version, shown.Pesos());
  if (!was) {
    // A total no screen of this till drew: what changed cannot be told, only the total now.
    was = price;
    was->total = shown;
  }
  return RepricedNotice(*was, price);
}

std::string CheckoutHandler::MethodTotalRefusal(const service::Cart& cart,
                                                const std::vector<checkout::PaymentInput>& rows,
                                                const std::optional<money::Amount>& shown) {
  if (rows.empty()) return "";
  auto with = service::RunPricingSteps(deps_.pricing, BuildCheckoutCommand(cart, {}, rows));
  if (!with) return "";
  const service::CartPrice own = service::PriceOf(*with, cart.version);
  // A total that moved since the form showed it is told by the checkout's own check.
  if (shown && shown->Pesos() != own.total.Pesos()) return "";
  // Whether the amounts add up at all: a change still to confirm is asked about elsewhere.
  if (checkout::SettleTender(own.total, rows, true)) return "";
  auto plain = service::RunPricingSteps(deps_.pricing, BuildCheckoutCommand(cart, {}, {}));
  if (!plain) return "";
  const service::CartPrice without = service::PriceOf(*plain, cart.version);
  if (without.total.Pesos() == own.total.Pesos()) return "";
  return MethodTotalText(domain::LookupPaymentMethod(rows.front().method).label, own, without);
}

Status CheckoutHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"GET /pos/checkout", screen::Bind(this, &CheckoutHandler::Checkout)},
      {"GET /pos/payment/reference", screen::Bind(this, &CheckoutHandler::PaymentReferenceForm)},
      {"POST /pos/pay", screen::BindForm(this, &CheckoutHandler::Pay)},
      {"POST /pos/quickpay", screen::BindForm(this, &CheckoutHandler::QuickPay)},
      {"GET /pos/payment-methods/extra", screen::Bind(this, &CheckoutHandler::PaymentMethodsExtra)},
  });
}

Result<money::Amount> CheckoutHandler::TotalFor(const service::Cart& cart,
                                                const std::string& method) {
  auto price = PriceFor(deps_.pricing, cart, method);
  if (!price) return std::unexpected(price.error());
  // A form names this total: a payment from it refused for a total changed since says what
  // changed against it.
  deps_.cart->NoteShownPrice(kTillCartKey, method, *price);
  return price->total;
}

void CheckoutHandler::Checkout(const server::Request& r, server::Response& w) {
  service::Cart cart = deps_.cart->GetCart(kTillCartKey);
  // The form carries the version it is drawn from: it must be the one the tab shows.
  if (RefuseStaleCart(r, w, cart)) return;
  std::vector<PricedMethod> methods;
  for (auto& info : checkout::OfferedMethods(deps_.sales.get(), domain::PaymentMethods())) {
    auto total = TotalFor(cart, info.method);
    if (!total) return view::RenderError(w, total.error().Message());
    methods.push_back(PricedMethod{std::move(info), *total});
  }
  PricedMethod cash{domain::LookupPaymentMethod(domain::kPaymentMethodCash), {}};
  auto cash_total = TotalFor(cart, cash.info.method);
  if (!cash_total) return view::RenderError(w, cash_total.error().Message());
  cash.total = *cash_total;
  view::RenderTemplate(w, "partials/checkout.html", CheckoutFormModel(cart, methods, cash));
}

void CheckoutHandler::RenderReferenceForm(server::Response& w, const service::Cart& cart,
                                          const domain::PaymentMethodInfo& method) {
  auto total = TotalFor(cart, method.method);
  if (!total) return view::RenderError(w, total.error().Message());
  view::RenderTemplate(w, "partials/checkout_reference.html",
                       ReferenceFormModel(cart, PricedMethod{method, *total}));
}

void CheckoutHandler::PaymentReferenceForm(const server::Request& r, server::Response& w) {
  std::string method = text::Trim(r.Query("method"));
  if (method.empty()) return view::RenderError(w, "Medio de pago no especificado");
  service::Cart cart = deps_.cart->GetCart(kTillCartKey);
  if (cart.items.empty()) return view::RenderError(w, kEmptyCartMessage);
  if (RefuseStaleCart(r, w, cart)) return;
  domain::PaymentMethodInfo info = domain::LookupPaymentMethod(method);
  if (!info.requires_reference) {
    return view::RenderError(w, "El medio de pago seleccionado no requiere referencia");
  }
  RenderReferenceForm(w, cart, info);
}

void CheckoutHandler::PaymentMethodsExtra(const server::Request&, server::Response& w) {
  service::Cart cart = deps_.cart->GetCart(kTillCartKey);
  // The heading names what the cart costs before a method is chosen.
  auto total = PricedTotalFor(deps_.pricing, cart, "");
  if (!total) return view::RenderError(w, total.error().Message());
  std::vector<PricedMethod> methods;
  for (auto& info : checkout::OfferedMethods(deps_.sales.get(), domain::ExtraPaymentMethods())) {
    auto own = TotalFor(cart, info.method);
    if (!own) return view::RenderError(w, own.error().Message());
    methods.push_back(PricedMethod{std::move(info), *own});
  }
  view::RenderTemplate(w, "partials/payment_methods_extra.html",
                       ExtraMethodsModel(cart, *total, methods));
}

void CheckoutHandler::Pay(const server::Request& r, server::Response& w) {
  auto shift = screen::OpenShiftOrNone(deps_.shift.get());
  if (!shift) return w.Error(kNoOpenShiftMessage, 400);
  if (deps_.cart->GetCart(kTillCartKey).items.empty()) return w.Error(kEmptyCartMessage, 400);
  PayRows rows = PaymentRowsFromForm(r);
  if (!rows.error.empty()) return view::RenderError(w, rows.error);
  auto shown = ShownTotalFromForm(r);
  if (!shown) return view::RenderError(w, shown.error().Message());
  RunCheckout(
      r, w, *shift,
      [this, &rows,
       &shown](const service::Cart& held) -> Result<std::vector<checkout::PaymentInput>> {
        // Rows typed for the cart's total while their method has its own: named before the
        // checkout refuses them with figures the form does not show.
        if (auto refusal = MethodTotalRefusal(held, rows.rows, *shown); !refusal.empty())
          return Fail(refusal);
        return rows.rows;
      },
      true);
}

void CheckoutHandler::QuickPay(const server::Request& r, server::Response& w) {
  // As sent: "cash " is not the cash method.
  const std::string method = r.FormValue("method");
  service::Cart cart = deps_.cart->GetCart(kTillCartKey);
  if (cart.items.empty()) return view::RenderError(w, kEmptyCartMessage);
  if (RefuseStaleCart(r, w, cart)) return;
  if (checkout::IsCashPayment(method)) {
    auto total = TotalFor(cart, method);
    if (!total) return view::RenderError(w, total.error().Message());
    return view::RenderTemplate(w, "partials/checkout_cash.html", CashFormModel(cart, *total));
  }
  domain::PaymentMethodInfo info = domain::LookupPaymentMethod(method);
  if (info.requires_reference) return RenderReferenceForm(w, cart, info);
  auto shift = screen::OpenShiftOrNone(deps_.shift.get());
  if (!shift) return view::RenderError(w, kNoOpenShiftMessage);
  RunCheckout(
      r, w, *shift,
      [this, &method](const service::Cart& held) -> Result<std::vector<checkout::PaymentInput>> {
        auto total = TotalFor(held, method);
        if (!total) return std::unexpected(total.error());
        return std::vector<checkout::PaymentInput>{{method, *total, ""}};
      },
      false);
}

void CheckoutHandler::RunCheckout(const server::Request& r, server::Response& w,
                                  const domain::Shift& shift, const PaymentsFor& payments,
                                  bool trigger_event) {
  // A sale is booked to the shift's cashier: once she is gone, nothing more is sold in it.
  if (auto st = deps_.shift->MaySellIn(shift); !st)
    return view::RenderError(w, st.error().Message());
  // A double tap, or a second screen, must never charge the same cart twice.
  service::CheckoutGuard guard(*deps_.cart, kTillCartKey);
  if (!guard.Held()) return view::RenderError(w, service::ErrCheckoutInProgress().Message());
  service::Cart cart = deps_.cart->GetCart(kTillCartKey);
  if (cart.items.empty()) return view::RenderError(w, kEmptyCartMessage);
  // Checked again under the guard: the cart charged is the cart the tab showed.
  if (RefuseStaleCart(r, w, cart)) return;
  auto shown = ShownTotalFromForm(r);
  if (!shown) return view::RenderError(w, shown.error().Message());
  auto rows = payments(cart);
  if (!rows) return view::RenderError(w, rows.error().Message());
  checkout::Command cmd = BuildCheckoutCommand(cart, shift, std::move(*rows));
  // The checkout holds the total shown against its own pricing at the moment it charges.
  cmd.shown_total = *shown;
  cmd.change_confirmed = ChangeConfirmedInForm(r);
  if (!deps_.sales) return view::RenderError(w, "Servicio de ventas no disponible");
  // The request's token: a browser that gives up ends a wait on a payment terminal.
  auto result = deps_.sales->Checkout(r.Done(), cmd);
  if (!result && *shown && result.error().Is(checkout::ErrShownTotalChanged())) {
    // Nothing was charged: the tab draws the cart again, told what changed.
    w.Set("HX-Trigger", kCartStaleTrigger);
    return view::RenderError(w, ChangedTotalMessage(cart, cmd.payments, **shown));
  }
  if (!result) return view::RenderError(w, result.error().Message());
  // Changes were refused while the sale ran: clearing now removes exactly what was sold.
  guard.Sold();
  if (trigger_event) w.Set("HX-Trigger", kPaymentAppliedTrigger);
  SaleNumbers numbers;
  const auto cfg = deps_.config ? deps_.config->Current() : nullptr;
  numbers.electronic_boleta = cfg && cfg->dte.ElectronicBoletas();
  if (numbers.electronic_boleta && deps_.issued_boleta) {
    numbers.boleta_folio = deps_.issued_boleta(result->sale.id);
  }
  view::RenderTemplate(w, "partials/sale_complete.html", SaleCompleteModel(*result, numbers));
}

}  // namespace pos::handler
