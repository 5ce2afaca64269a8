#include "handler/till/shift/cash_form.h"

#include <string>

#include "base/text.h"
#include "domain/payment_catalog.h"
#include "handler/common/screen/forms.h"

namespace pos::handler {

std::optional<money::Amount> ParseCashField(std::string_view text) {
  // A blank field is an empty drawer; anything else must read, never as $0.
  if (text::TrimSpace(text).empty()) return money::Amount(0);
  auto pesos = screen::ReadTypedPesos(text, kShiftMaxFormPesos);
  if (!pesos) return std::nullopt;
  return money::Amount::FromPesos(*pesos);
}

service::DeclaredAmounts ParseDeclaredPaymentAmounts(const server::Request& r) {
  service::DeclaredAmounts out;
  for (const auto& entry : domain::PaymentMethods()) {
    std::string value = r.FormValue(kShiftDeclaredFieldPrefix + entry.method);
    auto pesos = screen::ReadTypedPesos(value, kShiftMaxFormPesos, true);
    if (!pesos) continue;
    out[entry.method] = money::Amount::FromPesos(*pesos);
  }
  return out;
}

}  // namespace pos::handler
