/*
 * Wires the assistant screen, which extends the selling page: the build step hands the page's
 * handler and the services it needs to a new handler, and the routes step resolves that one to
 * bind its routes. Every service here is required, so one missing look-up fails the build.
 */
#include "handler/till/assistant/assistant_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"
#include "repository/sqlite/surcharge_repository.h"

namespace pos::httpmodules {

Status BuildAssistantScreen(module::Registry& registry) {
  // The selling page's handler must already be provided; POSUIModule::Register does so before it
  // runs the till screens' build steps.
  POS_TRY_ASSIGN(pos, registry.Resolve<handler::POSHandler>());
  handler::AssistantHandlerDeps deps;
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  POS_TRY_ASSIGN(theme, Need<config::TemaConfig>(registry, "resolving theme"));
  POS_TRY_ASSIGN(catalog, Need<service::CatalogService>(registry, "resolving catalog service"));
  POS_TRY_ASSIGN(cart, Need<service::CartService>(registry, "resolving cart service"));
  POS_TRY_ASSIGN(assistants,
                 Need<config::AssistantsStore>(registry, "resolving assistants config"));
  deps.catalog = catalog;
  deps.cart = cart;
  deps.tema = *theme;
  deps.assistants = assistants;
  deps.ice_surcharge = std::make_shared<sqlite::IceCreamSurchargeRepository>(*mt);
  // The checkout's own look-up: what opens an assistant is what the checkout holds to it.
  POS_TRY_ASSIGN(preparations,
                 Need<service::Preparations>(registry, "resolving preparation assistants"));
  deps.preparations = preparations;
  return registry.Provide(std::make_shared<handler::AssistantHandler>(std::move(deps), pos));
}

Status AssistantScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::AssistantHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
