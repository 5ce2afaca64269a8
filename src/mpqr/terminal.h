#pragma once
// The Mercado Pago QR entry of the terminal registry: its authorizer only. A running wait ends
// with the checkout's own cancellation.
#include <memory>

#include "core/terminal/registry.h"
#include "mpqr/client.h"

namespace pos::mpqr {

terminal::Kind QRTerminal(std::shared_ptr<const Client> client);

}  // namespace pos::mpqr
