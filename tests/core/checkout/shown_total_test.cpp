// The total a payment says its screen showed against the total the pricing arrived at: whole
// pesos on both sides, as the screen shows them.
#include "core/checkout/shown_total.h"

#include <gtest/gtest.h>

namespace pos::checkout {
namespace {

TEST(CheckShownTotal, RefusesOnlyATotalThatShowsDifferently) {
  struct Case {
    const char* name;
    std::optional<money::Amount> shown;
    std::optional<int64_t> priced;  // hundredths; none: no cart
    bool refused;
  };
  const std::vector<Case> cases = {
      {"no total named", std::nullopt, 405000, false},
      {"the same", money::Amount::FromPesos(4050), 405000, false},
      {"hundredths the screen drops", money::Amount::FromPesos(2185), 218550, false},
      {"a promotion gone", money::Amount::FromPesos(4050), 450000, true},
      {"one peso more", money::Amount::FromPesos(4050), 405100, true},
      {"no cart priced", money::Amount::FromPesos(4050), std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command priced;
    if (c.priced) {
      priced.cart = Cart{};
      priced.cart->total = money::Amount(*c.priced);
    }
    auto st = CheckShownTotal(c.shown, priced);
    EXPECT_EQ(!st, c.refused);
    if (!st) {
      EXPECT_TRUE(st.error().Is(ErrShownTotalChanged()));
    }
  }
}

}  // namespace
}  // namespace pos::checkout
