#include "base/json.h"
#include "core/checkout/charge_journal.h"
#include "core/terminal/registry.h"
#include "handler/till/payment/payment_handler.h"
#include "handler/till/payment/unsold_charges_screen.h"
#include "handler/till/pos/pos_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"

namespace pos::httpmodules {

// Every terminal is optional: a kind the terminal modules did not register is shown as not
// configured. The charges no sale settled are told on the selling page itself.
Status BuildPaymentScreen(module::Registry& registry) {
  handler::PaymentTerminalDeps deps;
  deps.terminals = Maybe<terminal::Registry>(registry);
  POS_TRY(registry.Provide(std::make_shared<handler::PaymentTerminalHandler>(std::move(deps))));
  auto unsold = std::make_shared<handler::UnsoldChargesScreen>(
      Maybe<checkout::ChargeJournal>(registry), Maybe<server::SessionSource>(registry));
  if (auto page = Maybe<handler::POSHandler>(registry)) {
    page->AddPageInclude(handler::kUnsoldChargesTemplate,
                         [unsold](const server::Request& r) { return unsold->PageKeys(r); });
  }
  return registry.Provide(unsold);
}

Status PaymentScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::PaymentTerminalHandler>());
  POS_TRY(h->RegisterRoutes(mux));
  POS_TRY_ASSIGN(unsold, registry.Resolve<handler::UnsoldChargesScreen>());
  return unsold->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
