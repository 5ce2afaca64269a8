#include "handler/till/pos/form_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/text.h"
#include "handler/common/screen/forms.h"

namespace pos::handler {

int64_t WholeNumberOr(std::string_view text, int64_t fallback) {
  auto v = screen::ParseWholeNumber(text);
  if (!v) return fallback;
  if (*v == std::numeric_limits<int64_t>::max() || *v == std::numeric_limits<int64_t>::min()) {
    // The reader saturates: a number written at the limit stands, one past it does not.
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    int64_t exact = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exact);
    if (ec != std::errc()) return fallback;
  }
  return *v;
}

int64_t ParseAddQuantity(std::string_view text) {
  int64_t v = WholeNumberOr(text, 1);
  return v > 0 ? v : 1;
}

int64_t ParseIndexOrZero(std::string_view text) {
  return WholeNumberOr(text, 0);
}

double ParseFactor(std::string_view text) {
  std::string s(text::TrimSpace(text));
  if (auto comma = s.find(','); comma != std::string::npos) s[comma] = '.';
  std::string_view number = s;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.front() == '+' || number.front() == '-') return 1;
  double v = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  // "inf", "nan" and huge values read as numbers: the range check keeps them away from the
  // integer conversion of the price.
  if (ec != std::errc() || ptr != number.data() + number.size()) return 1;
  if (!std::isfinite(v) || v <= 0 || v > kMaxFactor) return 1;
  return v;
}

}  // namespace pos::handler
