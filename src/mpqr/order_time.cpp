/*
 * Converts the setting for an order's lifetime into nanoseconds. OrderTime tries the general
 * duration syntax first, then the PT form, and falls back to the default, so it has a result for
 * text that neither accepts. ParseDuration adds up number and unit pairs from left to right.
 */
#include "mpqr/order_time.h"

#include <cmath>
#include <string>

#include "base/text.h"

namespace pos::mpqr {
namespace {

// Nanoseconds per unit, or 0 when `unit` is none.
double UnitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  // The micro sign and the Greek letter mu look alike but differ in UTF-8, so both spellings are
  // accepted.
  if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") return 1e3;
  if (unit == "ms") return 1e6;
  if (unit == "s") return 1e9;
  if (unit == "m") return 60e9;
  if (unit == "h") return 3600e9;
  return 0;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number allowed without a unit; a sign before it has already been removed.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return std::nullopt;
  double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    while (i < s.size() && IsDigit(s[i])) ++i;
    size_t whole = i;
    size_t frac = 0;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && IsDigit(s[i])) ++i, ++frac;
    }
    // Digits are needed on at least one side of the point: \".5s\" and \"5.s\" pass, \".s\" does
    // not.
    if (whole == 0 && frac == 0) return std::nullopt;
    const double number = std::stod(std::string(s.substr(0, i)));
    s.remove_prefix(i);
    // The unit runs up to the next digit or point, so \"1h30m\" splits into 1 h and 30 m, 5400
    // seconds in all.
    size_t u = 0;
    while (u < s.size() && !IsDigit(s[u]) && s[u] != '.') ++u;
    const double per = UnitNanos(s.substr(0, u));
    if (per == 0) return std::nullopt;
    s.remove_prefix(u);
    total += number * per;
    // Far beyond any order's life: refused rather than overflowing.
    if (total > 9.2e18) return std::nullopt;
  }
  return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(negative ? -total : total)));
}

std::chrono::nanoseconds OrderTime(std::string_view order_expiration) {
  const std::string s = text::Trim(order_expiration);
  if (s.empty()) return kDefaultOrderTime;
  // \"-90s\" counts as 90 seconds. Zero is kept: creation then has no overall limit, and the wait
  // gives up after one look.
  if (auto d = ParseDuration(s)) return d->count() < 0 ? -*d : *d;
  std::string upper;
  for (char c : s) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper.size() > 3 && upper.starts_with("PT") && upper.ends_with("M")) {
    // Drops \"PT\" and the final \"M\": \"PT16M\" has 5 characters, so 2 are taken from position
    // 2, giving \"16\".
    const std::string_view middle = std::string_view(upper).substr(2, upper.size() - 3);
    int64_t minutes = 0;
    bool digits = !middle.empty() && middle.size() <= 9;
    for (char c : middle) {
      if (!IsDigit(c)) digits = false;
      if (digits) minutes = minutes * 10 + (c - '0');
    }
    // PT0M is not taken as zero but gives the default.
    if (digits && minutes > 0) return std::chrono::minutes(minutes);
  }
  return kDefaultOrderTime;
}

}  // namespace pos::mpqr
