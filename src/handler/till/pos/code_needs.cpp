/*
 * Turns one unmet promotion condition into a Spanish phrase, filled in with the promotion's own
 * limits, days, hours, payment method or minimum amount where the condition has one.
 */
#include "handler/till/pos/code_needs.h"

#include <fmt/core.h>

#include "handler/common/view/funcs.h"

namespace pos::handler {

namespace {

std::string Uses(int64_t n) {
  return n == 1 ? std::string("1 uso") : fmt::format("{} usos", n);
}

}  // namespace

std::string CodeNeedsText(const domain::Promotion& p, service::UnmetCondition unmet) {
  using enum service::UnmetCondition;
  switch (unmet) {
    case kValidity:
      return "está fuera de su vigencia";
    case kUsageLimit:
      return "ya alcanzó su límite de " + Uses(p.usage_limit);
    case kCustomerUsageLimit:
      return "este cliente ya alcanzó su límite de " + Uses(p.usage_limit_per_customer);
    case kVIP:
      return "es solo para clientes VIP";
    case kDays:
      // With no days stored there is nothing to name after "los días", so the phrase says that
      // instead.
      if (p.days_of_week.empty()) return "no tiene días de la semana definidos";
      return "vale solo los días " + view::DaysOfWeekLabel(p.days_of_week);
    case kHours:
      // One missing end is enough for this answer, since the phrase below names both.
      if (p.time_start.empty() || p.time_end.empty()) return "no tiene horario definido";
      return "vale solo de " + p.time_start + " a " + p.time_end;
    case kPaymentMethod:
      return "es solo para pagos con " + view::PaymentLabel(p.payment_method);
    case kCode:
      return "el código no coincide";
    case kCustomer:
      return "requiere un cliente en la venta";
    case kMinAmount:
      return "requiere una compra mínima de " + view::MoneyFmt(p.min_amount);
    case kProducts:
      return "ningún producto del carro está entre sus productos o categorías";
  }
  // The switch has no default, so a compiler that checks enum switches can point out a condition
  // added without a phrase; such a value gets this general one.
  return "no cumple sus condiciones";
}

}  // namespace pos::handler
