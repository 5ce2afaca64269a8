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

Result<service::DeclaredAmounts> ParseDeclaredPaymentAmounts(const server::Request& r) {
  service::DeclaredAmounts out;
  for (const auto& entry : domain::PaymentMethods()) {
    const std::string value = r.FormValue(kShiftDeclaredFieldPrefix + entry.method);
    // Left blank: nothing declared for the method. Typed: it must read, never be dropped.
    if (text::TrimSpace(value).empty()) continue;
    auto pesos = screen::ReadTypedPesos(value, kShiftMaxFormPesos, true);
    if (!pesos) {
      return Fail(kInvalidDeclaredPrefix + entry.label + ": " +
                  text::Quote(text::TrimSpace(value)));
    }
    out[entry.method] = money::Amount::FromPesos(*pesos);
  }
  return out;
}

}  // namespace pos::handler
