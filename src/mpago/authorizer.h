#pragma once
// Charges the checkout's card payments of the Mercado Pago Point kind on the configured
// terminal; an approved charge gives the reference "MP-<payment id>" and the voucher lines.
#include <memory>

#include "core/checkout/ports.h"
#include "mpago/client.h"

namespace pos::mpago {

class Authorizer final : public checkout::PaymentAuthorizer {
 public:
  explicit Authorizer(std::shared_ptr<const Client> client) : client_(std::move(client)) {}

  // Errors: "mercadopago: cliente no configurado", "mercadopago: monto inválido",
  // "mercadopago: %w" (the order could not be created), "mercadopago: pago no aprobado (%s)", a
  // terminal refusal with the provider's reason, or a charge that did not complete ("No se
  // completó el cobro: Mercado Pago no confirmó el pago a tiempo ($1.080)").
  Result<checkout::AuthorizationResult> Authorize(
      const checkout::CancelToken& cancel, const checkout::AuthorizationRequest& request) override;
  domain::PaymentTerminal Terminal() const override {
    return std::string(domain::kPaymentTerminalMPago);
  }

 private:
  std::shared_ptr<const Client> client_;
};

}  // namespace pos::mpago
