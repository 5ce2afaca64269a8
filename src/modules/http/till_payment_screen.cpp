#include "handler/payment/payment_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"

namespace pos::httpmodules {

// Every terminal is optional: without its client the screens say it is not configured.
Status BuildPaymentScreen(module::Registry& registry) {
  handler::PaymentTerminalDeps deps;
  deps.tbk = Maybe<tbk::Client>(registry);
  deps.broker = Maybe<tbk::Broker>(registry);
  return registry.Provide(std::make_shared<handler::PaymentTerminalHandler>(std::move(deps)));
}

Status PaymentScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::PaymentTerminalHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
