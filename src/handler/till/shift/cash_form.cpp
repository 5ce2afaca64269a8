#include "handler/till/shift/cash_form.h"

#include <string>

#include "base/text.h"
#include "domain/payment_catalog.h"

namespace pos::handler {

CashInput ReadCashPesos(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return {};
  for (char c : digits) {
    if (c < '0' || c > '9') return {};
  }
  // Accumulated with a ceiling, so any count of digits is read without overflow.
  int64_t value = 0;
  for (char c : digits) {
    int d = c - '0';
    if (value > (kShiftMaxFormPesos - d) / 10) return {CashInputKind::kOutOfRange, 0};
    value = value * 10 + d;
  }
  return {CashInputKind::kInRange, negative ? -value : value};
}

std::optional<money::Amount> ParseCashField(std::string_view text) {
  CashInput n = ReadCashPesos(text);
  switch (n.kind) {
    case CashInputKind::kNotWhole:
      return money::Amount(0);
    case CashInputKind::kOutOfRange:
      return std::nullopt;
    case CashInputKind::kInRange:
      break;
  }
  // No drawer holds less than nothing.
  if (n.pesos < 0) return std::nullopt;
  return money::Amount::FromPesos(n.pesos);
}

service::DeclaredAmounts ParseDeclaredPaymentAmounts(const server::Request& r) {
  service::DeclaredAmounts out;
  for (const auto& entry : domain::PaymentMethods()) {
    std::string value = r.FormValue(kShiftDeclaredFieldPrefix + entry.method);
    CashInput n = ReadCashPesos(text::TrimSpace(value));
    if (n.kind != CashInputKind::kInRange) continue;
    out[entry.method] = money::Amount::FromPesos(n.pesos);
  }
  return out;
}

}  // namespace pos::handler
