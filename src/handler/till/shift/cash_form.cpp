#include "handler/till/shift/cash_form.h"

#include <string>

#include "base/text.h"
#include "domain/payment_catalog.h"
#include "handler/common/screen/figure_fields.h"

namespace pos::handler {

Result<money::Amount> ParseCashField(const server::Request& r, const screen::FigureField& field) {
  // A blank field is an empty drawer; anything else must read, never as $0.
  auto pesos = screen::ReadFigureField(r, field, 0);
  if (!pesos) return std::unexpected(pesos.error());
  return money::Amount::FromPesos(*pesos);
}

Result<service::DeclaredAmounts> ParseDeclaredPaymentAmounts(const server::Request& r) {
  service::DeclaredAmounts out;
  for (const auto& entry : domain::PaymentMethods()) {
    const std::string name = kShiftDeclaredFieldPrefix + entry.method;
    const std::string label = kDeclaredLabelPrefix + entry.label;
    // Left blank: nothing declared for the method. Typed: it must read, never be dropped.
    if (text::TrimSpace(r.FormValue(name)).empty()) continue;
    auto pesos =
        screen::ReadFigureField(r, {name, label, screen::fields::kDeclaredRule}, std::nullopt);
    if (!pesos) return std::unexpected(pesos.error());
    out[entry.method] = money::Amount::FromPesos(*pesos);
  }
  return out;
}

}  // namespace pos::handler
