#pragma once
// The Mercado Pago Point entry of the terminal registry: its authorizer and stopping a running
// charge from the cashier's screen. The terminal offers no readiness check and no progress
// messages.
#include <memory>

#include "core/terminal/registry.h"
#include "mpago/client.h"

namespace pos::mpago {

terminal::Kind PointTerminal(std::shared_ptr<const Client> client);

}  // namespace pos::mpago
