/*
 * Turns a dump cell into a number by its kind: integers and reals are taken directly, number and
 * text cells go through the text parsers, and other kinds give the default result with its flag
 * false. A text must be consumed to its last character, so "3 kg" or a leading space is refused.
 */
#include "service/dump/cell_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace pos::dump {

namespace {

WholeCell WholeOf(std::string_view text) {
  const char* end = text.data() + text.size();
  int64_t i = 0;
  // Integers are tried first because a double would round 9007199254740993 to 9007199254740992.
  // "100.0" stops at the point, misses the end and falls through to the real parse.
  if (auto r = std::from_chars(text.data(), end, i, 10); r.ec == std::errc() && r.ptr == end) {
    return {true, static_cast<long double>(i)};
  }
  double d = 0;
  auto r = std::from_chars(text.data(), end, d, std::chars_format::general);
  if (r.ptr != end) return {};  // not a number at all
  // Beyond what a double holds: no amount is that large (or that small).
  if (r.ec == std::errc::result_out_of_range) {
    return {true, std::numeric_limits<long double>::max()};
  }
  // Empty text passes the end check above and is turned away here by its error code; "inf" and
  // "nan" parse, but are not finite.
  if (r.ec != std::errc() || !std::isfinite(d) || std::trunc(d) != d) return {};
  return {true, static_cast<long double>(d)};
}

NumberCell NumberOf(std::string_view text) {
  const char* end = text.data() + text.size();
  double d = 0;
  auto r = std::from_chars(text.data(), end, d, std::chars_format::general);
  if (r.ptr != end || text.empty()) return {};
  // Tested before the general error check, which would otherwise report 1e400 as no number.
  if (r.ec == std::errc::result_out_of_range) {
    return {true, std::numeric_limits<long double>::max()};
  }
  if (r.ec != std::errc() || !std::isfinite(d)) return {};
  return {true, static_cast<long double>(d)};
}

}  // namespace

NumberCell NumberOf(const DumpValue& value) {
  switch (value.kind) {
    case DumpValue::Kind::kInteger:
      return {true, static_cast<long double>(value.integer)};
    case DumpValue::Kind::kReal:
      if (!std::isfinite(value.real)) return {};
      return {true, static_cast<long double>(value.real)};
    case DumpValue::Kind::kNumber:
    case DumpValue::Kind::kText:
      return NumberOf(std::string_view(value.text));
    default:
      return {};
  }
}

WholeCell WholeOf(const DumpValue& value) {
  switch (value.kind) {
    case DumpValue::Kind::kInteger:
      return {true, static_cast<long double>(value.integer)};
    case DumpValue::Kind::kReal:
      if (!std::isfinite(value.real) || std::trunc(value.real) != value.real) return {};
      return {true, static_cast<long double>(value.real)};
    case DumpValue::Kind::kNumber:
    case DumpValue::Kind::kText:
      return WholeOf(std::string_view(value.text));
    default:
      return {};
  }
}

}  // namespace pos::dump
