/*
 * Builds the promotions screen's handler from services in the registry, provides it there, and
 * binds its routes. BuildPromosScreen has to run before PromosScreenRoutes, which resolves the
 * handler that the build provided.
 */
#include "handler/till/promos/promos_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"

namespace pos::httpmodules {

Status BuildPromosScreen(module::Registry& registry) {
  // POSHandler has to be in the registry before this build runs.
  POS_TRY_ASSIGN(pos, registry.Resolve<handler::POSHandler>());
  handler::PromosHandlerDeps deps;
  POS_TRY_ASSIGN(theme, Need<config::TemaConfig>(registry, "resolving theme"));
  POS_TRY_ASSIGN(cart, Need<service::CartService>(registry, "resolving cart service"));
  POS_TRY_ASSIGN(promo, Need<service::PromotionEngine>(registry, "resolving promotion engine"));
  POS_TRY_ASSIGN(pricing, Need<service::PricingPipeline>(registry, "resolving pricing pipeline"));
  deps.cart = cart;
  deps.tema = *theme;
  deps.promo = promo;
  deps.pricing = pricing;
  // Both deps and pos are moved into the handler, so neither may be used afterwards.
  return registry.Provide(
      std::make_shared<handler::PromosHandler>(std::move(deps), std::move(pos)));
}

Status PromosScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::PromosHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
