/*
 * Wires the public API: Register hands the catalog, the sales reader and the shift service to one
 * handler and provides it, and RegisterRoutes resolves that handler and binds its routes. The
 * three services are required, and the first failed look-up ends Register.
 */
#include "handler/centre/api/api_handler.h"
#include "modules/http/http_modules.h"
#include "modules/http/resolve.h"

namespace pos::httpmodules {

// Failures come back as the registry reports them, without a prefix.
Status APIModule::Register(module::Registry& registry) {
  handler::APIHandlerDeps deps;
  POS_TRY_ASSIGN(catalog, registry.Resolve<service::CatalogService>());
  POS_TRY_ASSIGN(sales, registry.Resolve<checkout::Reader>());
  POS_TRY_ASSIGN(shift, registry.Resolve<service::ShiftService>());
  deps.catalog = catalog;
  deps.sales = sales;
  deps.shift = shift;
  return registry.Provide(std::make_shared<handler::APIHandler>(std::move(deps)));
}

Status APIModule::RegisterRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::APIHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
