/*
 * Wires the till's catalog screen: the build step provides its handler and the routes step
 * resolves it to bind its routes.
 */
#include "handler/till/catalog/catalog_sync_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"
#include "server/session.h"
#include "service/admin/admin_service.h"
#include "service/cart/cart_service.h"

namespace pos::httpmodules {

Status BuildCatalogScreen(module::Registry& registry) {
  handler::till_catalog::CatalogSyncDeps deps;
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  deps.cfg = cfg;
  // From here on a missing service does not fail the build; the handler is provided without it.
  // Only the configuration is required.
  deps.admin = Maybe<service::AdminService>(registry);
  deps.carts = Maybe<service::CartService>(registry);
  deps.sessions = Maybe<server::SessionSource>(registry);
  return registry.Provide(
      std::make_shared<handler::till_catalog::CatalogSyncHandler>(std::move(deps)));
}

Status CatalogScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::till_catalog::CatalogSyncHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
