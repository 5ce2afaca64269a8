/*
 * Tests the rules that read a product's name to find its base bar units and its size profile, and
 * the functions that turn both into display text. Units are half bars, so 9 units print as 4.5
 * bars. A stored profile, when not blank, takes the place of the one derived from the name.
 */
#include "domain/base_bars.h"

#include <gtest/gtest.h>

namespace pos::domain {
namespace {

// Keywords are tried in a fixed order and the first match wins: "Vaso Small Original" gives 3
// units, not the 2 of "Vaso Small". Units and profile are separate answers: "Maxi Cono" has units
// but no profile, "Copa Doble" a profile but 0 units.
TEST(BaseBars, NameRules) {
  struct Case {
    std::string_view name;
    int64_t units;
    std::string_view profile;
  } cases[] = {
      {"cono to go big", 9, "togo_big"},
      {"Cono TOGO BIG", 9, "togo_big"},
      {"TOGO SMALL frutilla", 5, "togo_small"},
      {"vaso to go small", 5, "togo_small"},  // before "small"
      {"Maxi Cono", 5, ""},                   // maxi is no size profile
      {"Vaso Small Original", 3, ""},         // "original" before "small"
      {"Vaso Small", 2, ""},
      {"Copa Triple Doble", 0, "triple"},  // "triple" before "doble"
      {"Copa Doble", 0, "doble"},
      {"Vaso Mediano", 0, "mediano"},
      {"Helado Simple", 0, "simple"},
      {"Vaso Normal", 0, ""},
      {"togo-big", 0, ""},    // the hyphen matches neither keyword
      {"Copa Dóble", 0, ""},  // accents are kept
      {"  CONO TO GO BIG  ", 9, "togo_big"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultBaseBarUnitsForProductName(c.name), c.units) << c.name;
    EXPECT_EQ(SizeProfileForProductName(c.name), c.profile) << c.name;
  }
}

TEST(BaseBars, NameRulesLowerCaseBeyondAscii) {
  // Full lower-casing: a capital with an accent still folds, so the keyword around it matches.
  EXPECT_EQ(SizeProfileForProductName("COPA TRIPLE ÑANDÚ"), "triple");
  EXPECT_EQ(DefaultBaseBarUnitsForProductName("MAXI ÁRBOL"), 5);
}

// The stored text is trimmed and lower-cased before use, so " Triple " becomes "triple"; one made
// of spaces counts as absent and the name decides.
TEST(BaseBars, EffectiveSizeProfile) {
  struct Case {
    std::string_view name, stored, want;
  } cases[] = {
      {"Copa Doble", " Triple ", "triple"},
      {"Copa Doble", "grande", "grande"},  // stored text wins without a vocabulary check
      {"Copa Doble", "", "doble"},
      {"Copa Doble", "   ", "doble"},
      {"Vaso Normal", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EffectiveSizeProfile(c.name, c.stored), c.want) << c.name << "/" << c.stored;
  }
}

// Trimming and case folding serve only to recognise the two togo profiles. Other text comes back
// untouched, so " doble " keeps its spaces.
TEST(BaseBars, SizeProfileLabel) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"togo_big", "ToGo Big"}, {" TOGO_BIG ", "ToGo Big"}, {"togo_small", "ToGo Small"},
      {"Doble", "Doble"},       {" doble ", " doble "},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeProfileLabel(c.in), c.want) << c.in;
}

// Only 2 units, one whole bar, take the singular "barra"; half a bar is plural. Zero and negative
// units all print as "0 barras". INT64_MAX is odd, so halving gives 4611686018427387903 and a
// remainder of 1, the ".5"; adding to the units before halving would overflow.
TEST(BaseBars, FormatBaseBars) {
  struct Case {
    int64_t units;
    std::string_view want;
  } cases[] = {
      {-3, "0 barras"},
      {0, "0 barras"},
      {1, "0.5 barras"},
      {2, "1 barra"},
      {3, "1.5 barras"},
      {4, "2 barras"},
      {6, "3 barras"},
      {9, "4.5 barras"},
      {10, "5 barras"},
      {INT64_MIN, "0 barras"},
      {INT64_MAX, "4611686018427387903.5 barras"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatBaseBars(c.units), c.want) << c.units;
}

}  // namespace
}  // namespace pos::domain
