#pragma once
// The Transbank entry of the terminal registry: its authorizer, the bridge's readiness check
// (with the cashier's texts), putting the pinpad back into normal mode to stop a charge, and
// the pinpad's progress messages through the broker.
#include <memory>

#include "core/terminal/registry.h"
#include "tbk/broker.h"
#include "tbk/client.h"

namespace pos::tbk {

// `broker` may be null: then the kind offers no progress messages.
terminal::Kind TransbankTerminal(std::shared_ptr<const Client> client,
                                 std::shared_ptr<Broker> broker);

}  // namespace pos::tbk
