/*
 * Builds a registry entry around one client, shared by the authorizer and the cancel callback.
 */
#include "mpago/terminal.h"

#include "mpago/authorizer.h"

namespace pos::mpago {

terminal::Kind PointTerminal(std::shared_ptr<const Client> client) {
  terminal::Kind k;
  k.kind = std::string(domain::kPaymentTerminalMPago);
  k.authorizer = std::make_shared<Authorizer>(client);
  // The captured copy keeps the client alive as long as the callback; the token and the time limit
  // go unused.
  k.cancel = [client](const checkout::CancelToken&, std::chrono::milliseconds) -> Status {
    client->CancelRunning();
    return Ok();
  };
  return k;
}

}  // namespace pos::mpago
