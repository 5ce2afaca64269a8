#pragma once
// Charges the checkout's card payments of the Transbank kind on the pinpad through the bridge:
// a sale (or, with a commerce code configured, a multi-merchant sale) for the whole pesos of the
// payment, waiting on the checkout request's cancellation and the client's own limit.
#include <memory>

#include "core/checkout/ports.h"
#include "tbk/client.h"

namespace pos::tbk {

class Authorizer final : public checkout::PaymentAuthorizer {
 public:
  explicit Authorizer(std::shared_ptr<const Client> client) : client_(std::move(client)) {}

  // Approved: the authorization code as reference and the bridge's voucher lines. Declined: a
  // terminal refusal with the amount and response code; no usable answer: a charge that did not
  // complete ("No se completó el cobro: se perdió la comunicación con el pinpad ($1.080)").
  // Every failure after the sale was sent is logged with the amount, ticket, codes and the
  // answer.
  Result<checkout::AuthorizationResult> Authorize(
      const checkout::CancelToken& cancel, const checkout::AuthorizationRequest& request) override;
  domain::PaymentTerminal Terminal() const override {
    return std::string(domain::kPaymentTerminalTransbank);
  }

 private:
  std::shared_ptr<const Client> client_;
};

}  // namespace pos::tbk
