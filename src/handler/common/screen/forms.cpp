#include "handler/common/screen/forms.h"

#include <charconv>
#include <limits>
#include <string>

#include "base/text.h"

namespace pos::screen {

std::optional<int64_t> ParseWholeNumber(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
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
  if (ec == std::errc::result_out_of_range || magnitude > kMaxPositive + (negative ? 1 : 0)) {
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  if (negative)
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                         : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

int64_t FormInt(const server::Request& r, std::string_view field) {
  return ParseWholeNumber(r.FormValue(field)).value_or(0);
}

int64_t FormIntOr(const server::Request& r, std::string_view field, int64_t fallback) {
  const std::string value(text::TrimSpace(r.FormValue(field)));
  if (value.empty()) return fallback;
  return ParseWholeNumber(value).value_or(fallback);
}

bool FormCheckbox(const server::Request& r, std::string_view field) {
  return r.FormValue(field) == "on";
}

bool FormUnreadable(const server::Request& r) {
  return r.form_unreadable;
}

bool RefuseUnreadableForm(const server::Request& r, server::Response& w) {
  if (!FormUnreadable(r)) return false;
  w.Error(kFormUnreadableText, 400);
  return true;
}

std::string SearchQuery(const server::Request& r) {
  return text::DropControls(r.Query("q"));
}

}  // namespace pos::screen
