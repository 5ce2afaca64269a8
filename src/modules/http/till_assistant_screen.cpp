#include "handler/assistant/assistant_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"

namespace pos::httpmodules {

Status BuildAssistantScreen(module::Registry& registry) {
  POS_TRY_ASSIGN(pos, registry.Resolve<handler::POSHandler>());
  return registry.Provide(std::make_shared<handler::AssistantHandler>(pos));
}

Status AssistantScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::AssistantHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
