#include "handler/promos/promos_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"

namespace pos::httpmodules {

Status BuildPromosScreen(module::Registry& registry) {
  POS_TRY_ASSIGN(pos, registry.Resolve<handler::POSHandler>());
  return registry.Provide(std::make_shared<handler::PromosHandler>(pos));
}

Status PromosScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::PromosHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
