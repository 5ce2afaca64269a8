/*
 * Turns typed text into integers scaled by the field's decimals, and words the refusal when it
 * cannot. ReadTypedFigure sends pesos and counts to ReadTypedPesos and reads the other kinds with
 * ReadWhole or ReadDecimal. Both check the characters before any arithmetic, so "99999x" is
 * unreadable rather than too large. FigureRefusal runs the same reading again, so message and
 * verdict cannot disagree. Nothing is kept between calls.
 */
#include "handler/common/screen/figures.h"

#include <string>

#include "base/text.h"
#include "handler/common/screen/forms.h"

namespace pos::screen {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Pesos have no kTooPrecise: "12.00" breaks the grouping and comes back as kUnreadable.
std::expected<int64_t, FigureFault> FromPesosFault(std::expected<int64_t, PesosFault> r) {
  if (r) return *r;
  return std::unexpected(r.error() == PesosFault::kTooLarge ? FigureFault::kTooLarge
                                                            : FigureFault::kUnreadable);
}

// Adds `digits` to `value` one at a time, against `limit`; false past it.
bool Accumulate(std::string_view digits, int64_t limit, int64_t& value) {
  for (char c : digits) {
    const int d = c - '0';
    if (value > (limit - d) / 10) return false;
    value = value * 10 + d;
  }
  return true;
}

std::expected<int64_t, FigureFault> ReadWhole(std::string_view s, int64_t most) {
  if (s.empty()) return std::unexpected(FigureFault::kUnreadable);
  for (char c : s) {
    if (!IsDigit(c)) return std::unexpected(FigureFault::kUnreadable);
  }
  int64_t value = 0;
  if (!Accumulate(s, most, value)) return std::unexpected(FigureFault::kTooLarge);
  return value;
}

// Digits, then at most one "," or "." and more digits, no more than `decimals` of them.
std::expected<int64_t, FigureFault> ReadDecimal(std::string_view s, int64_t most, int decimals) {
  // Splits at the first mark only. Without one, `mark` is npos and `whole` takes the entire text.
  const size_t mark = s.find_first_of(",.");
  const std::string_view whole = s.substr(0, mark);
  const std::string_view fraction =
      mark == std::string_view::npos ? std::string_view{} : s.substr(mark + 1);
  // A mark needs digits on both sides, so ",5" and "5," are both refused.
  if (whole.empty() || (mark != std::string_view::npos && fraction.empty())) {
    return std::unexpected(FigureFault::kUnreadable);
  }
  for (char c : whole) {
    if (!IsDigit(c)) return std::unexpected(FigureFault::kUnreadable);
  }
  // A second mark lands in `fraction` and fails here: "1.234,5" splits into "1" and "234,5".
  for (char c : fraction) {
    if (!IsDigit(c)) return std::unexpected(FigureFault::kUnreadable);
  }
  // Counts places as typed, trailing zeros included: "1,50" with one decimal is too precise.
  if (fraction.size() > static_cast<size_t>(decimals)) {
    return std::unexpected(FigureFault::kTooPrecise);
  }
  // With `most` 100 and two decimals, "12,5" gives scale 100 and limit 10000; the whole part
  // becomes 1200, the padded "50" adds 50, and the result is 1250.
  const int64_t scale = FigureScale(decimals);
  int64_t limit = 0;
  // `most` times the scale has to fit 64 bits; a rule that breaks this answers kTooLarge for every
  // text that got this far.
  if (__builtin_mul_overflow(most, scale, &limit)) return std::unexpected(FigureFault::kTooLarge);
  std::string places(fraction);
  // Pads on the right so the digits count in units of the last place: "5" with three decimals
  // becomes "500".
  places.resize(static_cast<size_t>(decimals), '0');
  int64_t value = 0;
  if (!Accumulate(whole, limit / scale, value)) return std::unexpected(FigureFault::kTooLarge);
  value *= scale;
  int64_t part = 0;
  Accumulate(places, scale, part);  // fewer digits than the scale: always fits
  // The whole part may sit exactly at the ceiling and the fraction push it over: for "100,01"
  // under 100, 10000 > 10000 - 1. Subtracting from `limit` keeps the test itself from overflowing.
  if (value > limit - part) return std::unexpected(FigureFault::kTooLarge);
  return value + part;
}

std::string_view Noun(FigureKind kind) {
  switch (kind) {
    case FigureKind::kPesos:
      return "Monto inválido";
    case FigureKind::kQuantity:
    case FigureKind::kCount:
      return "Cantidad inválida";
    case FigureKind::kPercent:
      return "Porcentaje inválido";
    case FigureKind::kWhole:
      break;
  }
  return "Número inválido";
}

std::string Bound(const FigureRule& rule) {
  // A negative `most` shows as 0; cast directly, it would turn into a huge unsigned number.
  const uint64_t most = rule.most < 0 ? 0 : static_cast<uint64_t>(rule.most);
  switch (rule.kind) {
    case FigureKind::kPesos:
      return "$" + text::GroupDigits(most);
    case FigureKind::kQuantity:
    case FigureKind::kCount:
      return text::GroupDigits(most);
    case FigureKind::kPercent:
      return std::to_string(most) + "%";
    case FigureKind::kWhole:
      break;
  }
  return std::to_string(most);
}

}  // namespace

std::string_view FigureKindName(FigureKind kind) {
  switch (kind) {
    case FigureKind::kPesos:
      return "pesos";
    case FigureKind::kQuantity:
      return "quantity";
    case FigureKind::kPercent:
      return "percent";
    case FigureKind::kCount:
      return "count";
    case FigureKind::kWhole:
      break;
  }
  return "whole";
}

// Stops at six places and gives 1 for zero or less: 3 gives 1000, 9 gives 1000000.
int64_t FigureScale(int decimals) {
  int64_t scale = 1;
  for (int i = 0; i < decimals && i < 6; i++) scale *= 10;
  return scale;
}

std::expected<int64_t, FigureFault> ReadTypedFigure(std::string_view text, const FigureRule& rule) {
  if (rule.kind == FigureKind::kPesos) {
    return FromPesosFault(ReadTypedPesos(text, rule.most, rule.minus));
  }
  std::string_view s = text::TrimSpace(text);
  if (rule.kind == FigureKind::kCount) {
    // A count is pesos' grouping without the sign of money.
    if (s.starts_with('$')) return std::unexpected(FigureFault::kUnreadable);
    return FromPesosFault(ReadTypedPesos(s, rule.most, rule.minus));
  }
  // Takes off one sign and the blanks before it, so "12,5 %" reads as "12,5"; "19%%" keeps a "%"
  // and fails the digit check.
  if (rule.kind == FigureKind::kPercent && s.ends_with('%')) {
    s = text::TrimSpace(s.substr(0, s.size() - 1));
  }
  bool negative = false;
  // Where `minus` is false the "-" stays in the text and the digit check refuses it. Blanks after
  // the sign are not trimmed, so "- 5" does not read.
  if (rule.minus && s.starts_with('-')) {
    negative = true;
    s.remove_prefix(1);
  }
  // Keeps the padding in ReadDecimal in step with FigureScale, which stops at six, and keeps a
  // negative count from becoming a huge size there.
  const int decimals = rule.decimals < 0 ? 0 : (rule.decimals > 6 ? 6 : rule.decimals);
  auto value = rule.kind == FigureKind::kWhole ? ReadWhole(s, rule.most)
                                               : ReadDecimal(s, rule.most, decimals);
  if (value && negative) return -*value;
  return value;
}

std::string FigureRefusal(std::string_view text, const FigureRule& rule, std::string_view label) {
  const auto reading = ReadTypedFigure(text, rule);
  if (reading) return {};
  std::string message = std::string(Noun(rule.kind)) + ": " + text::Quote(text::TrimSpace(text));
  if (!label.empty()) message += " en «" + std::string(label) + "»";
  switch (reading.error()) {
    case FigureFault::kTooLarge:
      // Only the size fault names the bounds; a rule with `minus` shows both ends, such as "(de
      // -100% a 100%)" for a percentage up to 100.
      message += rule.minus ? " (de -" + Bound(rule) + " a " + Bound(rule) + ")"
                            : " (máximo " + Bound(rule) + ")";
      break;
    case FigureFault::kTooPrecise:
      if (rule.decimals <= 0) {
        message += " (sin decimales)";
      } else if (rule.decimals == 1) {
        message += " (hasta 1 decimal)";
      } else {
        message += " (hasta " + std::to_string(rule.decimals) + " decimales)";
      }
      break;
    case FigureFault::kUnreadable:
      break;
  }
  return message;
}

Result<int64_t> ReadFigureField(const server::Request& r, const FigureField& field,
                                std::optional<int64_t> blank) {
  const std::string typed = r.FormValue(field.name);
  // Has to come before the reading, which refuses blank text. `blank` is returned as given,
  // without a check against the rule.
  if (blank && text::TrimSpace(typed).empty()) return *blank;
  if (auto value = ReadTypedFigure(typed, field.rule)) return *value;
  return Fail(FigureRefusal(typed, field.rule, field.label));
}

}  // namespace pos::screen
