/*
 * Reads form values into amounts, whole numbers, flags and search text, and answers forms that
 * could not be read. ReadTypedPesos settles the shape of the text in one pass and computes its
 * value in a second; ParsePriceField adds the blank case, the sale ceiling and the wording of the
 * refusal. ParseWholeNumber is a separate reading that saturates instead of refusing large
 * numbers.
 */
#include "handler/common/screen/forms.h"

#include <charconv>
#include <limits>
#include <string>

#include "base/text.h"
#include "core/checkout/ceilings.h"

namespace pos::screen {

std::expected<int64_t, PesosFault> ReadTypedPesos(std::string_view text, int64_t most, bool minus) {
  std::string_view s = text::TrimSpace(text);
  // The "$" goes before the sign is looked at: with `minus`, "$-500" reads as -500, while "-$500"
  // fails on the "$" in the loop below.
  if (s.starts_with('$')) s = text::TrimSpace(s.substr(1));
  bool negative = false;
  if (minus && s.starts_with('-')) {
    negative = true;
    s.remove_prefix(1);
  }
  // Either digits alone, or a first group of one to three digits and then ".ddd" groups.
  const bool grouped = s.find('.') != std::string_view::npos;
  // A lone "$" or "-" is empty by now. The "." test is needed because ".500" would pass the loop:
  // its empty first group has a run of 0, which is not above 3.
  if (s.empty() || s.front() == '.') return std::unexpected(PesosFault::kUnreadable);
  size_t run = 0;  // digits since the start or the last "."
  bool first_group = true;
  for (char c : s) {
    if (c == '.') {
      // Each "." closes a group: "1200.000" fails with a first run of 4, "1.20.000" with a later
      // run of 2.
      if (first_group ? run > 3 : run != 3) return std::unexpected(PesosFault::kUnreadable);
      first_group = false;
      run = 0;
    } else if (c >= '0' && c <= '9') {
      run++;
    } else {
      return std::unexpected(PesosFault::kUnreadable);
    }
  }
  // No "." closes the last group, so it is checked here; this is what refuses "12.00".
  if (grouped && run != 3) return std::unexpected(PesosFault::kUnreadable);
  // Accumulated against the ceiling, so any count of digits reads without overflow.
  int64_t value = 0;
  for (char c : s) {
    if (c == '.') continue;
    const int d = c - '0';
    if (value > (most - d) / 10) return std::unexpected(PesosFault::kTooLarge);
    value = value * 10 + d;
  }
  return negative ? -value : value;
}

Result<money::Amount> ParsePriceField(std::string_view text, std::string_view label) {
  // ReadTypedPesos calls blank text unreadable, so the optional field is answered first. A lone
  // "$" is not blank and is refused.
  if (text::TrimSpace(text).empty()) return money::Amount(0);
  const auto pesos = ReadTypedPesos(text, checkout::kMaxSaleTotal.Pesos());
  if (pesos) return money::Amount::FromPesos(*pesos);
  std::string message = kInvalidPricePrefix + text::Quote(text::TrimSpace(text));
  if (!label.empty()) message += " en «" + std::string(label) + "»";
  if (pesos.error() == PesosFault::kTooLarge) {
    message += " (máximo " + checkout::kMaxSaleTotal.CLPString() + ")";
  }
  return Fail(message);
}

std::optional<int64_t> ParseWholeNumber(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  // Takes one sign by hand, since from_chars reads no sign into an unsigned number; in "+-5" the
  // second sign fails the digit check.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Digits only from here on: from_chars can fail only by overflow, which saturates.
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  // from_chars leaves `magnitude` unchanged on overflow, so `ec` must be tested too. A negative
  // number may be one larger, down to -9223372036854775808.
  if (ec == std::errc::result_out_of_range || magnitude > kMaxPositive + (negative ? 1 : 0)) {
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  // The magnitude of the lowest value does not fit a positive int64_t, so it is returned directly
  // instead of negated.
  if (negative)
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                         : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

// Browsers send "on" for a ticked box without a value attribute and nothing for an unticked one.
bool FormCheckbox(const server::Request& r, std::string_view field) {
  return r.FormValue(field) == "on";
}

bool FormUnreadable(const server::Request& r) {
  return r.form_unreadable;
}

// After true the answer is already written, and the caller must return without touching `w`.
bool RefuseUnreadableForm(const server::Request& r, server::Response& w) {
  if (!FormUnreadable(r)) return false;
  w.Error(kFormUnreadableText, 400);
  return true;
}

std::string SearchQuery(const server::Request& r) {
  return text::DropControls(r.Query("q"));
}

}  // namespace pos::screen
