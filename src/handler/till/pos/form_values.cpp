/*
 * Turns form text into whole numbers, quantities and factors. The integer readers replace bad
 * input with a default through WholeNumberOr, while ParseFactor returns an error the caller can
 * show.
 */
#include "handler/till/pos/form_values.h"

#include <charconv>
#include <limits>
#include <string>

#include "base/text.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"

namespace pos::handler {

int64_t WholeNumberOr(std::string_view text, int64_t fallback) {
  auto v = screen::ParseWholeNumber(text);
  if (!v) return fallback;
  if (*v == std::numeric_limits<int64_t>::max() || *v == std::numeric_limits<int64_t>::min()) {
    // The reader saturates: a number written at the limit stands, one past it does not.
    std::string_view digits = text;
    // from_chars takes a minus sign but no plus, so without this "+9223372036854775807" would fail
    // to read and be replaced by the fallback.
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

Result<double> ParseFactor(std::string_view text) {
  const screen::FigureField& field = screen::fields::kFactor;
  const auto v = screen::ReadTypedFigure(text, field.rule);
  if (!v) return Fail(screen::FigureRefusal(text, field.rule, field.label));
  if (*v == 0) return Fail(kFactorZero);
  // The reader gives a whole count of the smallest decimal step; with a scale of 100, 115 becomes
  // 1.15.
  return static_cast<double>(*v) / static_cast<double>(screen::FigureScale(field.rule.decimals));
}

}  // namespace pos::handler
