#pragma once
// Takes the checkout's payments of the QR kind: creates a QR order for the amount, waits until
// the customer has paid it and gives the order id as the payment's reference.
#include <memory>
#include <string>

#include "core/checkout/ports.h"
#include "mpqr/client.h"

namespace pos::mpqr {

class Authorizer final : public checkout::PaymentAuthorizer {
 public:
  explicit Authorizer(std::shared_ptr<const Client> client) : client_(std::move(client)) {}

  // Errors: "mercado pago qr: cliente no configurado", "mercado pago qr: monto inválido",
  // "mercado pago qr: %w" (creation), "mercado pago qr: respuesta vacía", or the wait's.
  Result<checkout::AuthorizationResult> Authorize(
      const checkout::CancelToken& cancel, const checkout::AuthorizationRequest& request) override;
  domain::PaymentTerminal Terminal() const override {
    return std::string(domain::kPaymentTerminalMPagoQR);
  }

 private:
  std::shared_ptr<const Client> client_;
};

// "POS-<shift, 8 bytes>-<ticket>-<attempt>-<method, 12 bytes>", at most 64 bytes (a long
// ticket is cut, never the attempt).
std::string BuildExternalReference(const checkout::AuthorizationRequest& request,
                                   const std::string& attempt_id);
// "mpqr-<session>-<shift>-<ticket>-<amount in hundredths>-<attempt>".
std::string BuildIdempotencyKey(const checkout::AuthorizationRequest& request,
                                const std::string& attempt_id);

}  // namespace pos::mpqr
