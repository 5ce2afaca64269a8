#include "core/terminal/registry.h"
#include "handler/till/payment/payment_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"

namespace pos::httpmodules {

// Every terminal is optional: a kind the terminal modules did not register is shown as not
// configured.
Status BuildPaymentScreen(module::Registry& registry) {
  handler::PaymentTerminalDeps deps;
  deps.terminals = Maybe<terminal::Registry>(registry);
  return registry.Provide(std::make_shared<handler::PaymentTerminalHandler>(std::move(deps)));
}

Status PaymentScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::PaymentTerminalHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
