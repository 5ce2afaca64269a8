#pragma once
// Ice-cream base counted in half bars, its Spanish text, and the size profile of an ice-cream
// product judged by its stored size or its name.
#include <cstdint>
#include <string>
#include <string_view>

namespace pos::domain {

// Base-bar units are half bars: 2 units are one bar; 0 means no bars recorded.
inline constexpr int64_t kBaseBarUnitsPerBar = 2;

// The half bars that one unit of a line's base component stands for: the line's units, one bar
// when the line records none. The cart shows and the sale stores this one figure.
inline constexpr int64_t BaseComponentBarUnits(int64_t line_units) {
  return line_units > 0 ? line_units : kBaseBarUnitsPerBar;
}

// Size profiles; empty means none.
inline constexpr std::string_view kSizeSimple = "simple";
inline constexpr std::string_view kSizeDoble = "doble";
inline constexpr std::string_view kSizeTriple = "triple";
inline constexpr std::string_view kSizeMediano = "mediano";
inline constexpr std::string_view kSizeToGoBig = "togo_big";
inline constexpr std::string_view kSizeToGoSmall = "togo_small";

// Both name rules trim and lower-case the name (accents kept), then take the first keyword the
// name contains: 9 for "to go big", 5 for "to go small"/"maxi", 3 for "original", 2 for
// "small", else 0.
int64_t DefaultBaseBarUnitsForProductName(std::string_view name);
// "togo_big", "togo_small", "triple", "doble", "mediano", "simple" or empty, in that order.
std::string SizeProfileForProductName(std::string_view name);
// The stored size, trimmed and lower-cased, wins whatever its text; else the name rule.
std::string EffectiveSizeProfile(std::string_view name, std::string_view stored_size);
// "ToGo Big" / "ToGo Small" for the two to-go profiles; any other value unchanged.
std::string SizeProfileLabel(std::string_view profile);
// "0 barras", "0.5 barras", "1 barra", "4.5 barras", "5 barras".
std::string FormatBaseBars(int64_t units);

}  // namespace pos::domain
