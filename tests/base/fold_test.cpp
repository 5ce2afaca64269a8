#include "base/fold.h"

#include <gtest/gtest.h>

namespace pos::text {
namespace {

// What the cashier types and what the catalogue holds fold to the same text.
TEST(Fold, IgnoresCaseAndAccents) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"á é í ó ú ü ñ", "a e i o u u n"},
      {"Á É Í Ó Ú Ü Ñ", "a e i o u u n"},
      {"àâãäå ç èêë ìîï òôõö ùû ýÿ ŸÝ", "aaaaa c eee iii oooo uu yy yy"},
      {"CAFE", "cafe"},
      {"Café Espresso", "cafe espresso"},
      {"sandwich", "sandwich"},
      {"Sándwich de Pollo", "sandwich de pollo"},
      {"Ñandú", "nandu"},
      {"n", "n"},
      {"ñ", "n"},
      // Written decomposed: "n" and "e" followed by a combining tilde and grave.
      {"n\xCC\x83o cre\xCC\x80me", "no creme"},
      {"BEB-004", "beb-004"},
      {"ÑAN-01", "nan-01"},
      {"7800000000042", "7800000000042"},
      // Letters without a plain form keep it, only lower-cased.
      {"ÆØ ß Ł Σ", "æø ß ł σ"},
      {"50% a_c \"x\"", "50% a_c \"x\""},
      {"A\xffZ", "a\xEF\xBF\xBDz"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Fold(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace pos::text
