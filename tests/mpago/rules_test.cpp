// The amount text, the CMR card range, the cashback rounding and the path escaping.
#include <gtest/gtest.h>

#include "mpago/client.h"

namespace pos::mpago {
namespace {

// An empty error marks a case that must succeed with out as its text; otherwise the message must
// match exactly.
TEST(MPagoRules, ValidateAmount) {
  struct Case {
    std::string in, out, error;
  };
  // A comma is dropped as a thousands mark, so "1,500" gives "1500", while a dot is refused. The
  // long row of nines does not fit a 64-bit integer.
  const Case cases[] = {
      {"", "", "amount requerido"},
      {"   ", "", "amount requerido"},
      {"1.500", "", "CLP no usa decimales"},
      {"1,500", "1500", ""},
      {" 007 ", "7", ""},
      {"+12", "12", ""},
      {"0", "", "amount inválido"},
      {"-5", "", "amount inválido"},
      {"abc", "", "amount inválido"},
      {"12a", "", "amount inválido"},
      {"-", "", "amount inválido"},
      {"99999999999999999999", "", "amount inválido"},
  };
  for (const auto& c : cases) {
    auto r = ValidateAmount(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.in << ": " << r.error().Message();
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().Message(), c.error) << c.in;
    }
  }
}

TEST(MPagoRules, CMRBins) {
  // Blanks inside or around the digits do not count, and digits after the sixth may follow; five
  // digits are too few.
  EXPECT_TRUE(IsCMRBIN("4998 4712"));
  EXPECT_TRUE(IsCMRBIN(" 53318712 "));
  EXPECT_TRUE(IsCMRBIN("627180"));
  EXPECT_FALSE(IsCMRBIN("49984"));
  EXPECT_FALSE(IsCMRBIN("400000"));
  EXPECT_FALSE(IsCMRBIN(""));
}

TEST(MPagoRules, CashbackRoundsHalvesAwayFromZero) {
  // The rate is a fraction: 1001 × 0.5 = 500.5 gives 501, where rounding halves to even would give
  // 500.
  EXPECT_EQ(CMRRefundAmount(1001, 0.4), 400);
  EXPECT_EQ(CMRRefundAmount(1001, 0.5), 501);
  EXPECT_EQ(CMRRefundAmount(1, 0.4), 0);
  EXPECT_EQ(CMRRefundAmount(1500.5, 0.1), 150);
}

TEST(MPagoRules, ComponentsAreEscaped) {
  EXPECT_EQ(EscapeComponent("ORD01-ab_c~"), "ORD01-ab_c~");
  // Dots are escaped too, so ".." cannot climb the path.
  EXPECT_EQ(EscapeComponent("../x y?z#&"), "%2E%2E%2Fx%20y%3Fz%23%26");
}

}  // namespace
}  // namespace pos::mpago
