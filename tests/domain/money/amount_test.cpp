/*
 * Pins the arithmetic and text forms of money::Amount, a signed 64-bit count of hundredths of a
 * peso. Each table feeds raw values through one operation and prints the raw value that failed.
 * The peso text cuts the hundredths, while percentages and WholePesos round halves away from zero.
 */
#include "domain/money/amount.h"

#include <gtest/gtest.h>

#include <limits>

namespace pos::money {
namespace {

// Hundredths are cut, so 99999 shows $999, and the minus sign goes when no whole peso is left: -99
// gives $0, but -100 gives -$1.
TEST(Amount, CLPString) {
  struct Case {
    int64_t v;
    const char* want;
  } cases[] = {{120000, "$1.200"},
               {0, "$0"},
               {99, "$0"},
               {99999, "$999"},
               {100000, "$1.000"},
               {987654321, "$9.876.543"},
               {100000000, "$1.000.000"},
               {-5000, "-$50"},
               {-150, "-$1"},
               {-99, "$0"},
               {999, "$9"},
               {1000, "$10"},
               {-100000, "-$1.000"},
               {-1, "$0"},
               {-100, "-$1"},
               {std::numeric_limits<int64_t>::min(), "-$92.233.720.368.547.758"}};
  for (const auto& c : cases) EXPECT_EQ(Amount(c.v).CLPString(), c.want) << c.v;
}

// For -5 the whole part is zero, so the sign has to come from the raw value.
TEST(Amount, String) {
  struct Case {
    int64_t v;
    const char* want;
  } cases[] = {{120050, "1200.50"}, {-5, "-0.05"}, {0, "0.00"}, {5, "0.05"}, {-120050, "-1200.50"}};
  for (const auto& c : cases) EXPECT_EQ(Amount(c.v).String(), c.want) << c.v;
}

// 1 % of 250 is 2.5 and becomes 3; 1 % of 49 is 0.49 and becomes 0.
TEST(Amount, MulPercentRoundsHalfAwayFromZero) {
  struct Case {
    int64_t v, pct, want;
  } cases[] = {{1999, 10, 200},     {250, 1, 3},  {-250, 1, -3},   {13579, 50, 6790},
               {120000, 15, 18000}, {777, 0, 0},  {777, 100, 777}, {1000, -10, -100},
               {1, 50, 1},          {-1, 50, -1}, {49, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(Amount(c.v).MulPercent(c.pct).Value(), c.want) << c.v;
}

// The result stays in hundredths. The int64_t limits end in 07 and 08, under half a peso, so they
// round toward zero and stay in range.
TEST(Amount, WholePesosRoundsHalfAwayFromZero) {
  struct Case {
    int64_t v, want;
  } cases[] = {
      {0, 0},
      {49, 0},
      {50, 100},
      {149, 100},
      {150, 200},
      {-49, 0},
      {-50, -100},
      {-150, -200},
      {22950, 23000},
      {99550, 99600},
      {99549, 99500},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() / 100 * 100},
      {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() / 100 * 100}};
  for (const auto& c : cases) EXPECT_EQ(WholePesos(Amount(c.v)).Value(), c.want) << c.v;
}

TEST(Amount, ArithmeticAndSigns) {
  Amount a(120050);
  EXPECT_DOUBLE_EQ(a.ToFloat(), 1200.5);
  EXPECT_EQ(a.Add(Amount(50)).Value(), 120100);
  EXPECT_EQ(a.Sub(Amount(50)).Value(), 120000);
  EXPECT_EQ(a.Mul(3).Value(), 360150);
  EXPECT_EQ(a.Value(), 120050);  // operations never change the receiver
  for (int64_t v : {-3, 0, 3}) {
    Amount x(v);
    EXPECT_EQ(int(x.IsZero()) + int(x.IsPositive()) + int(x.IsNegative()), 1);
  }
  auto big = Amount(std::numeric_limits<int64_t>::max());
  // The checked forms test false when the result would leave int64_t.
  EXPECT_FALSE(big.CheckedAdd(Amount(1)));
  EXPECT_FALSE(big.CheckedMul(2));
  EXPECT_EQ(Amount(5).CheckedMul(3)->Value(), 15);
  // Shares beyond the 64-bit range saturate instead of invoking undefined behaviour.
  EXPECT_EQ(big.MulPercent(200).Value(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ((-big).MulPercent(200).Value(), -std::numeric_limits<int64_t>::max() - 1);
}

}  // namespace
}  // namespace pos::money
