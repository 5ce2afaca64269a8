#include "handler/till/receipt/receipt_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"

namespace pos::httpmodules {

Status BuildReceiptScreen(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(sales, Need<checkout::Reader>(registry, "resolving sale reader"));
  return registry.Provide(std::make_shared<handler::ReceiptHandler>(cfg, sales));
}

Status ReceiptScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::ReceiptHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
