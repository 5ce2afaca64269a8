#include "mpago/authorizer.h"

#include <fmt/format.h>

#include "base/log.h"
#include "core/checkout/terminal_refusal.h"

namespace pos::mpago {

Result<checkout::AuthorizationResult> Authorizer::Authorize(
    const checkout::CancelToken& cancel, const checkout::AuthorizationRequest& request) {
  if (!client_) return Fail("mercadopago: cliente no configurado");
  const int64_t pesos = request.payment.amount.Value() / 100;
  if (pesos <= 0) return Fail("mercadopago: monto inválido");
  CreateOrderReq order;
  order.amount = std::to_string(pesos);
  auto paid = client_->Pay(cancel, order);
  if (!paid) return Fail("mercadopago", paid.error());
  if (paid->status == "rechazado") {
    // Told as a card terminal tells a refusal, with the provider's reason when it gives one, so
    // the cashier can tell the customer.
    std::string s =
        "Transacción rechazada por la terminal (" + money::Amount::FromPesos(pesos).CLPString();
    if (!paid->status_detail.empty()) s += ", " + paid->status_detail;
    return Fail(checkout::TerminalRefusal(s + ")"));
  }
  if (paid->status == "timeout") {
    // No final state within the limit, even after the order was cancelled: the card may have
    // been charged, and the cashier checks the terminal.
    log::Printf("[mpago-authorizer] ERROR cobro no confirmado: monto={} orden={} referencia={}",
                pesos, paid->order_id, paid->external_reference);
    return Fail(checkout::IncompleteCharge("Mercado Pago no confirmó el pago a tiempo",
                                           money::Amount::FromPesos(pesos)));
  }
  if (paid->status != "aprobado") {
    return Fail(fmt::format("mercadopago: pago no aprobado ({})", paid->status));
  }
  checkout::AuthorizationResult result;
  result.reference = !paid->payment_id.empty() ? "MP-" + paid->payment_id : paid->order_id;
  result.voucher = {"MercadoPago Point", "Estado: APROBADO"};
  if (!paid->payment_type_id.empty()) result.voucher.push_back("Tipo: " + paid->payment_type_id);
  if (!paid->last_four_digits.empty()) {
    result.voucher.push_back("Tarjeta: ****" + paid->last_four_digits);
  }
  result.terminal = std::string(domain::kPaymentTerminalMPago);
  return result;
}

}  // namespace pos::mpago
