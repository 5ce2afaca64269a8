#include "mpqr/authorizer.h"

#include <fmt/format.h>

#include "base/text.h"

namespace pos::mpqr {

std::string BuildExternalReference(const checkout::AuthorizationRequest& r) {
  const std::string method(r.payment.method);
  std::string ref =
      fmt::format("POS-{}-{}-{}", r.command.shift_id.substr(0, 8), r.ticket, method.substr(0, 12));
  if (ref.size() > 64) ref.resize(64);
  return ref;
}

std::string BuildIdempotencyKey(const checkout::AuthorizationRequest& r) {
  return fmt::format("mpqr-{}-{}-{}-{}", r.command.session_id, r.command.shift_id, r.ticket,
                     r.payment.amount.Value());
}

Result<checkout::AuthorizationResult> Authorizer::Authorize(
    const checkout::CancelToken& cancel, const checkout::AuthorizationRequest& request) {
  if (!client_) return Fail("mercado pago qr: cliente no configurado");
  const int64_t pesos = request.payment.amount.Value() / 100;
  if (pesos <= 0) return Fail("mercado pago qr: monto inválido");
  CreateQROrderRequest order;
  order.amount = pesos;
  order.external_ref = BuildExternalReference(request);
  order.description = text::Trim(request.command.notes);
  if (order.description.empty()) order.description = "Pago Mercado Pago QR";
  order.idempotency_key = BuildIdempotencyKey(request);
  order.mode = client_->OrderMode();
  order.timeout = client_->OrderTimeout();
  auto created = client_->CreateQROrder(cancel, order);
  if (!created) return Fail("mercado pago qr", created.error());
  if (text::TrimSpace(created->id).empty()) return Fail("mercado pago qr: respuesta vacía");
  auto paid = client_->WaitForFinalOrder(cancel, created->id);
  if (!paid) return std::unexpected(paid.error());
  checkout::AuthorizationResult result;
  result.reference = paid->id.empty() ? created->id : paid->id;
  result.terminal = std::string(domain::kPaymentTerminalMPagoQR);
  return result;
}

}  // namespace pos::mpqr
