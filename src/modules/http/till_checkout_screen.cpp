/*
 * Wires the payment forms: the build step collects the cart, shift, checkout and pricing services
 * into one handler and provides it, and the routes step resolves it to bind its routes.
 */
#include "handler/till/checkout/checkout_handler.h"
#include "handler/till/checkout/pricing_preview.h"
#include "modules/app/issued_boletas.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"
#include "platform/db/pool.h"

namespace pos::httpmodules {

// The payment forms price with the very steps the checkout itself runs.
Status BuildCheckoutScreen(module::Registry& registry) {
  handler::CheckoutHandlerDeps deps;
  POS_TRY_ASSIGN(cart, Need<service::CartService>(registry, "resolving cart service"));
  POS_TRY_ASSIGN(shift, Need<service::ShiftService>(registry, "resolving shift service"));
  POS_TRY_ASSIGN(sales, Need<checkout::Service>(registry, "resolving checkout service"));
  POS_TRY_ASSIGN(pricing, Need<service::PricingPipeline>(registry, "resolving pricing pipeline"));
  deps.cart = cart;
  deps.shift = shift;
  deps.sales = sales;
  // The handler receives the pipeline's steps rather than the pipeline, asked for once while
  // building.
  deps.pricing = pricing->Steps();
  deps.config = Maybe<config::ConfigStore>(registry);
  // Optional like the configuration above: without the transaction database the issued boleta
  // look-up stays unset and the screen is still built.
  if (auto tx = Maybe<db::TxDB>(registry)) deps.issued_boleta = appmodules::IssuedBoletasOf(*tx);
  return registry.Provide(std::make_shared<handler::CheckoutHandler>(std::move(deps)));
}

Status CheckoutScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::CheckoutHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
