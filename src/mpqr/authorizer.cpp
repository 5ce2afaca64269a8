/*
 * Turns one checkout payment into a QR order and blocks until that order is settled. Authorize
 * checks the amount, draws a fresh attempt id, builds the order's reference and idempotency key
 * from it, then has the client create the order and wait on its id. An outcome that stays unknown
 * becomes an incomplete charge carrying the amount, while other failures of the wait go back
 * unchanged.
 */
#include "mpqr/authorizer.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "core/checkout/terminal_refusal.h"

namespace pos::mpqr {

// With an 8-byte shift, a 16-digit attempt and a 12-byte method, head takes 13 bytes and tail 30,
// which leaves 21 for the ticket.
std::string BuildExternalReference(const checkout::AuthorizationRequest& r,
                                   const std::string& attempt_id) {
  const std::string method(r.payment.method);
  // The attempt goes before the method so that the cut at 64 bytes never loses it.
  const std::string head = fmt::format("POS-{}-", r.command.shift_id.substr(0, 8));
  const std::string tail = fmt::format("-{}-{}", attempt_id, method.substr(0, 12));
  std::string ticket = r.ticket;
  if (head.size() + ticket.size() + tail.size() > 64) {
    ticket.resize(64 > head.size() + tail.size() ? 64 - head.size() - tail.size() : 0);
  }
  std::string ref = head + ticket + tail;
  // Matters only when head and tail alone pass 64 bytes, with the ticket already cut to nothing.
  if (ref.size() > 64) ref.resize(64);
  return ref;
}

std::string BuildIdempotencyKey(const checkout::AuthorizationRequest& r,
                                const std::string& attempt_id) {
  return fmt::format("mpqr-{}-{}-{}-{}-{}", r.command.session_id, r.command.shift_id, r.ticket,
                     r.payment.amount.Value(), attempt_id);
}

Result<checkout::AuthorizationResult> Authorizer::Authorize(
    const checkout::CancelToken& cancel, const checkout::AuthorizationRequest& request) {
  if (!client_) return Fail("mercado pago qr: cliente no configurado");
  // The amount counts hundredths: 150000 gives 1500 pesos. The division drops any remainder, so 99
  // gives 0 and is refused below.
  const int64_t pesos = request.payment.amount.Value() / 100;
  if (pesos <= 0) return Fail("mercado pago qr: monto inválido");
  CreateQROrderRequest order;
  order.amount = pesos;
  // One attempt, one order: a second checkout of the same amount in the same second must not be
  // answered with the first one's order.
  const std::string attempt = NewAttemptID();
  order.external_ref = BuildExternalReference(request, attempt);
  order.description = text::Trim(request.command.notes);
  if (order.description.empty()) order.description = "Pago Mercado Pago QR";
  order.idempotency_key = BuildIdempotencyKey(request, attempt);
  order.mode = client_->OrderMode();
  // Bounds the creation only; the wait starts its own clock with the same length.
  order.timeout = client_->OrderTimeout();
  auto created = client_->CreateQROrder(cancel, order);
  if (!created) return Fail("mercado pago qr", created.error());
  // The wait polls by id, so an order without one could not be followed.
  if (text::TrimSpace(created->id).empty()) return Fail("mercado pago qr: respuesta vacía");
  auto paid = client_->WaitForFinalOrder(cancel, created->id);
  if (!paid) {
    // An expired or cancelled order is a definite answer and passes through; only an unconfirmed
    // one goes on to the log and the incomplete charge.
    if (!paid.error().Is(ErrNotConfirmed())) return std::unexpected(paid.error());
    // The customer may have paid all the same: the cashier checks the order.
    log::Printf(
        "[mpqr-authorizer] ERROR cobro no confirmado: monto={} orden={} referencia={} "
        "motivo={}",
        pesos, created->id, order.external_ref, paid.error().Message());
    return Fail(checkout::IncompleteCharge("Mercado Pago no confirmó el pago QR",
                                           money::Amount::FromPesos(pesos)));
  }
  checkout::AuthorizationResult result;
  result.reference = paid->id.empty() ? created->id : paid->id;
  result.terminal = std::string(domain::kPaymentTerminalMPagoQR);
  return result;
}

}  // namespace pos::mpqr
