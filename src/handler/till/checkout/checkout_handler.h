#pragma once
// The paying end of the selling screen: the payment forms, the sale-complete box, and the two
// requests that turn the till's cart into a sale (Pay for a posted form of payment rows,
// QuickPay for the whole cart with one method). Amounts on every form are the totals the
// checkout's own pricing arrives at for the chosen method.
//
// Construction: fill CheckoutHandlerDeps with the cart, shift and checkout services and the
// SAME pricing steps the checkout orchestrator runs (the Steps of the shared PricingPipeline),
// build the handler, then RegisterRoutes on the router. Routes:
// /pos/checkout, /pos/payment/reference, /pos/pay, /pos/quickpay, /pos/payment-methods/extra;
// like the rest of the selling screen they check no login and answer any method.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/store.h"
#include "core/checkout/boleta_folios.h"
#include "core/checkout/ports.h"
#include "domain/shifts.h"
#include "handler/till/checkout/pricing_preview.h"
#include "server/http.h"
#include "server/router.h"
#include "service/cart/cart_service.h"
#include "service/shift/shift_service.h"

namespace pos::handler {

inline constexpr char kPaymentAppliedTrigger[] = "{\"pos:payment-applied\":true}";
inline constexpr char kCartStaleTrigger[] = "{\"pos:cart-stale\":true}";
inline constexpr char kNoOpenShiftMessage[] = "No hay jornada abierta";
inline constexpr char kEmptyCartMessage[] = "Carrito vacío";

struct CheckoutHandlerDeps {
  std::shared_ptr<service::CartService> cart;
  std::shared_ptr<service::ShiftService> shift;
  std::shared_ptr<checkout::Service> sales;
  PricingSteps pricing;
  // Optional: the settings (electronic-boleta mode) and the folio the tax-document service
  // issued for a sale, so that the sale-complete box names its numbers as the receipt does.
  std::shared_ptr<config::ConfigStore> config;
  checkout::IssuedBoletaFolio issued_boleta;
};

class CheckoutHandler {
 public:
  explicit CheckoutHandler(CheckoutHandlerDeps deps);

  Status RegisterRoutes(server::Router& mux);

  void Checkout(const server::Request& r, server::Response& w);
  void PaymentReferenceForm(const server::Request& r, server::Response& w);
  void Pay(const server::Request& r, server::Response& w);
  void QuickPay(const server::Request& r, server::Response& w);
  void PaymentMethodsExtra(const server::Request& r, server::Response& w);

 private:
  Result<money::Amount> TotalFor(const service::Cart& cart, const std::string& method);
  // Holds the cart's checkout, runs it with the request's cancellation and answers the
  // sale-complete box (the cart cleared) or the error box (the cart untouched).
  using PaymentsFor =
      std::function<Result<std::vector<checkout::PaymentInput>>(const service::Cart& cart)>;
  void RunCheckout(const server::Request& r, server::Response& w, const domain::Shift& shift,
                   const PaymentsFor& payments, bool trigger_event);
  void RenderReferenceForm(server::Response& w, const service::Cart& cart,
                           const domain::PaymentMethodInfo& method);
  // True when the request's tab showed another version of the cart: the refusal is written.
  bool RefuseStaleCart(const server::Request& r, server::Response& w, const service::Cart& cart);
  std::string StaleCartMessage(const server::Request& r, const service::Cart& cart);
  // What a payment refused for a total changed since `shown` is told: what changed against
  // the price the screen drew, and the total now.
  std::string ChangedTotalMessage(const service::Cart& cart,
                                  const std::vector<checkout::PaymentInput>& payments,
                                  money::Amount shown);
  // The refusal of payment rows that do not fit the total of their first method when that
  // method has its own price; empty when they fit or the method has none.
  std::string MethodTotalRefusal(const service::Cart& cart,
                                 const std::vector<checkout::PaymentInput>& rows,
                                 const std::optional<money::Amount>& shown);

  CheckoutHandlerDeps deps_;
};

}  // namespace pos::handler
