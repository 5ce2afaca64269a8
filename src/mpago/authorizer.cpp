#include "mpago/authorizer.h"

#include <fmt/format.h>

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
  if (paid->status != "aprobado") {
    // A refused charge names the provider's reason, so the cashier can tell the customer.
    if (paid->status == "rechazado" && !paid->status_detail.empty()) {
      return Fail(
          fmt::format("mercadopago: pago no aprobado ({}: {})", paid->status, paid->status_detail));
    }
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
