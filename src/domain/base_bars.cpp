/*
 * Derives half-bar counts and size profiles from free-text product names, and turns units and
 * profiles into display text. Names are trimmed and lower-cased, then run through a chain of
 * substring tests where the first hit decides, so the order of the tests is part of the rule. A
 * stored size bypasses that chain.
 */
#include "domain/base_bars.h"

#include <fmt/format.h>

#include <initializer_list>

#include "base/text.h"

namespace pos::domain {

namespace {

std::string NormalName(std::string_view name) {
  return text::ToLower(text::TrimSpace(name));
}

bool ContainsAny(std::string_view s, std::initializer_list<std::string_view> keywords) {
  for (std::string_view k : keywords) {
    if (s.find(k) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

int64_t DefaultBaseBarUnitsForProductName(std::string_view name) {
  const std::string n = NormalName(name);
  if (ContainsAny(n, {"to go big", "togo big"})) return 9;
  // Must stay ahead of the bare "small" test: "To Go Small" contains both keywords and gives 5,
  // not 2.
  if (ContainsAny(n, {"to go small", "togo small", "maxi"})) return 5;
  if (ContainsAny(n, {"original"})) return 3;
  if (ContainsAny(n, {"small"})) return 2;
  return 0;
}

std::string SizeProfileForProductName(std::string_view name) {
  const std::string n = NormalName(name);
  if (ContainsAny(n, {"to go big", "togo big"})) return std::string(kSizeToGoBig);
  if (ContainsAny(n, {"to go small", "togo small"})) return std::string(kSizeToGoSmall);
  if (ContainsAny(n, {"triple"})) return std::string(kSizeTriple);
  if (ContainsAny(n, {"doble"})) return std::string(kSizeDoble);
  if (ContainsAny(n, {"mediano"})) return std::string(kSizeMediano);
  if (ContainsAny(n, {"simple"})) return std::string(kSizeSimple);
  return {};
}

std::string EffectiveSizeProfile(std::string_view name, std::string_view stored_size) {
  std::string stored = NormalName(stored_size);
  if (!stored.empty()) return stored;
  return SizeProfileForProductName(name);
}

std::string SizeProfileLabel(std::string_view profile) {
  const std::string p = NormalName(profile);
  if (p == kSizeToGoBig) return "ToGo Big";
  if (p == kSizeToGoSmall) return "ToGo Small";
  // Hands back the caller's text, not the normalised copy, so its case and spaces survive.
  return std::string(profile);
}

std::string FormatBaseBars(int64_t units) {
  if (units <= 0) return "0 barras";
  const int64_t bars = units / kBaseBarUnitsPerBar;
  // Odd counts are settled before the singular: 3 units give one bar and a remainder, which must
  // read "1.5 barras", not "1 barra".
  if (units % kBaseBarUnitsPerBar != 0) return fmt::format("{}.5 barras", bars);
  if (bars == 1) return "1 barra";
  return fmt::format("{} barras", bars);
}

}  // namespace pos::domain
