/*
 * Reads numbers typed into forms. ParseWholeNumber reports bad text as nullopt, and the quantity
 * and index readers build on it with their own fallbacks, 1 and 0; ParseFactor falls back to 1.
 * Parsing must consume the whole text, so "12a" is refused.
 */
#include "handler/pos/form_values.h"

#include <charconv>
#include <cmath>
#include <string>

#include "base/text.h"

namespace pos::handler {

std::optional<int64_t> ParseWholeNumber(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes no leading plus, so one is removed here: "+5" gives 5, "++5" gives nothing.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

int64_t ParseAddQuantity(std::string_view text) {
  auto v = ParseWholeNumber(text);
  return v && *v > 0 ? *v : 1;
}

int64_t ParseIndexOrZero(std::string_view text) {
  return ParseWholeNumber(text).value_or(0);
}

double ParseFactor(std::string_view text) {
  std::string s(text::TrimSpace(text));
  // Just the first comma becomes a point: "1,5" reads as 1.5, while "1,2,3" keeps a comma and
  // yields 1.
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
