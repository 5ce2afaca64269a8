/*
 * Builds the registry entry for QR payments, passing the client on to its authorizer.
 */
#include "mpqr/terminal.h"

#include "mpqr/authorizer.h"

namespace pos::mpqr {

terminal::Kind QRTerminal(std::shared_ptr<const Client> client) {
  terminal::Kind k;
  k.kind = std::string(domain::kPaymentTerminalMPagoQR);
  k.authorizer = std::make_shared<Authorizer>(std::move(client));
  return k;
}

}  // namespace pos::mpqr
