/*
 * Walks the payments of a failed sale once, logging each terminal charge and gathering its code,
 * then wraps the failure in an error whose text lists those codes.
 */
#include "service/sale/unstored_charges.h"

#include <fmt/core.h>

#include "base/log.h"
#include "domain/payment_catalog.h"

namespace pos::service {

Error ReportUnstoredCharges(const Error& cause,
                            const std::vector<checkout::ProcessedPayment>& payments,
                            const std::vector<checkout::PaymentInput>& inputs) {
  std::string codes;
  for (size_t i = 0; i < payments.size(); ++i) {
    const checkout::ProcessedPayment& p = payments[i];
    if (p.terminal.empty()) continue;
    // Rows pair up by position; a payment past the end of `inputs` is logged with an empty
    // reference.
    const std::string typed = i < inputs.size() ? inputs[i].reference : std::string();
    log::Printf(
        "Error: [checkout] cobro autorizado sin venta guardada, debe anularse: medio {}, monto "
        "{}, código de autorización {}, referencia {}, terminal {}: {}",
        p.method, p.amount.String(), p.reference, typed, p.terminal, cause.Message());
    if (!codes.empty()) codes += ", ";
    codes +=
        fmt::format("{} {} código de autorización {}", domain::LookupPaymentMethod(p.method).label,
                    p.amount.CLPString(), p.reference.empty() ? "(sin código)" : p.reference);
  }
  // An empty list means no terminal charge was met, since each one adds text even without a code.
  if (codes.empty()) return cause;
  return Error(cause.Message() + " (cobro ya autorizado sin venta guardada, anúlelo en la " +
                   "terminal: " + codes + ")",
               cause);
}

}  // namespace pos::service
