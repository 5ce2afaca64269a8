// The shares of a whole-cart discount over the lines of a sale.
#include "domain/cart_discount.h"

#include <gtest/gtest.h>

#include <numeric>

namespace pos::domain {
namespace {

std::vector<SaleItem> Lines(const std::vector<int64_t>& totals) {
  std::vector<SaleItem> out;
  for (int64_t t : totals) {
    SaleItem l;
    l.total = money::Amount(t);
    out.push_back(l);
  }
  return out;
}

std::vector<int64_t> Values(const std::vector<money::Amount>& shares) {
  std::vector<int64_t> out;
  for (auto s : shares) out.push_back(s.Value());
  return out;
}

TEST(CartDiscount, SharesAddUpToTheSaleDiscountInWholePesos) {
  struct Case {
    const char* what;
    std::vector<int64_t> lines;  // hundredths
    int64_t total;               // what the sale charged
    std::vector<int64_t> shares;
  };
  const Case cases[] = {
      {"no discount", {150000, 60000}, 210000, {0, 0}},
      {"lines below the total", {1000}, 2000, {0}},
      {"10% of $3.600 over $1.500 + $2.100", {150000, 210000}, 324000, {15000, 21000}},
      // $10 over three $1 lines... $3.33 each: the earlier line takes the rounding peso.
      {"largest remainder, earlier on a tie", {10000, 10000, 10000}, 20000, {3400, 3300, 3300}},
      {"remainders decide", {10000, 20000}, 28900, {400, 700}},
      {"a zero line takes nothing", {0, 5000}, 4000, {0, 1000}},
      {"the discount's hundredths on the first line with room", {1000, 1000}, 1450, {350, 200}},
      {"discount over the lines: every line to zero", {1000, 2000}, 0, {1000, 2000}},
  };
  for (const Case& c : cases) {
    auto lines = Lines(c.lines);
    auto shares = Values(AllocateCartDiscount(lines, money::Amount(c.total)));
    EXPECT_EQ(shares, c.shares) << c.what;
    const int64_t sum = std::accumulate(shares.begin(), shares.end(), int64_t{0});
    EXPECT_EQ(sum, CartLevelDiscount(lines, money::Amount(c.total))) << c.what;
    for (int64_t s : shares) EXPECT_TRUE(s % 100 == 0 || s == shares.front()) << c.what;
  }
}

// A discount given for some lines stays on them; only the rest spreads over every line.
TEST(CartDiscount, TargetedPartsStayOnTheirLines) {
  struct Case {
    const char* what;
    std::vector<int64_t> lines;
    int64_t total;
    std::vector<TargetedDiscount> targeted;
    std::vector<int64_t> shares;
  };
  using A = money::Amount;
  const Case cases[] = {
      // 10% of the two coffees ($3.000 + $2.000); the chips take nothing.
      {"scoped promotion",
       {300000, 200000, 150000},
       600000,
       {{A(50000), {0, 1}}},
       {30000, 20000, 0}},
      // The same plus a manual $130 over everything, by line totals.
      {"scoped plus whole cart",
       {300000, 200000, 150000},
       587000,
       {{A(50000), {0, 1}}},
       {30000 + 6000, 20000 + 4000, 3000}},
      {"a line of its own", {100000, 100000}, 190000, {{A(10000), {1}}}, {0, 10000}},
      // Its lines hold $1.000: the other $500 joins the rest.
      {"more than its lines hold", {100000, 400000}, 350000, {{A(150000), {0}}}, {100000, 50000}},
      {"positions outside the sale", {100000, 100000}, 180000, {{A(20000), {7}}}, {10000, 10000}},
      // Parts beyond the sale's discount are cut in order.
      {"more than the sale's discount",
       {100000, 100000},
       190000,
       {{A(5000), {0}}, {A(20000), {1}}},
       {5000, 5000}},
  };
  for (const Case& c : cases) {
    auto lines = Lines(c.lines);
    auto shares = Values(AllocateCartDiscount(lines, money::Amount(c.total), c.targeted));
    EXPECT_EQ(shares, c.shares) << c.what;
    EXPECT_EQ(std::accumulate(shares.begin(), shares.end(), int64_t{0}),
              CartLevelDiscount(lines, money::Amount(c.total)))
        << c.what;
  }
}

// What pricing bounds a new scoped discount by is exactly what the shares leave on each line.
TEST(CartDiscount, RoomLeftByTargetedIsWhatTheSharesLeave) {
  using A = money::Amount;
  struct Case {
    const char* what;
    std::vector<int64_t> lines;
    std::vector<TargetedDiscount> targeted;
  };
  const Case cases[] = {
      {"nothing placed", {99500, 100000}, {}},
      {"half of a $995 line", {99500, 100000}, {{A(49800), {0}}}},
      {"two parts on the same line", {99500, 100000}, {{A(49800), {0}}, {A(49700), {0}}}},
      {"a part over two lines, then one of them",
       {300000, 200000, 150000},
       {{A(50000), {0, 1}}, {A(120000), {1}}}},
      {"a negative line holds nothing", {-5000, 20000}, {{A(10000), {0, 1}}}},
  };
  for (const Case& c : cases) {
    int64_t lines_sum = 0, parts = 0;
    for (int64_t t : c.lines) lines_sum += t;
    for (const TargetedDiscount& t : c.targeted) parts += t.amount.Value();
    auto lines = Lines(c.lines);
    auto shares = AllocateCartDiscount(lines, A(lines_sum - parts), c.targeted);
    std::vector<int64_t> left;
    for (size_t i = 0; i < lines.size(); ++i) {
      left.push_back(std::max<int64_t>(c.lines[i], 0) - shares[i].Value());
    }
    EXPECT_EQ(RoomLeftByTargeted(c.lines, c.targeted), left) << c.what;
  }

  std::vector<AppliedPromotion> promotions(3);
  promotions[0].discount_amount = A(5000);
  promotions[1].discount_amount = A(7000);
  promotions[1].line_positions = {2, 0};
  promotions[2].discount_amount = A(300);
  promotions[2].line_positions = {1};
  auto targeted = TargetedDiscounts(promotions);
  ASSERT_EQ(targeted.size(), 2u);
  EXPECT_EQ(targeted[0].amount, A(7000));
  EXPECT_EQ(targeted[0].lines, (std::vector<size_t>{2, 0}));
  EXPECT_EQ(targeted[1].amount, A(300));
}

TEST(CartDiscount, StoredSharesAreKept) {
  auto lines = Lines({10000, 10000});
  lines[1].cart_discount_share = money::Amount(500);
  AssignCartDiscountShares(lines, money::Amount(15000));
  EXPECT_EQ(lines[0].cart_discount_share.Value(), 0);
  EXPECT_EQ(lines[1].cart_discount_share.Value(), 500);
  EXPECT_EQ(NetLineTotal(lines[1]).Value(), 9500);

  auto fresh = Lines({10000, 10000});
  EXPECT_FALSE(HasCartDiscountShares(fresh));
  AssignCartDiscountShares(fresh, money::Amount(15000));
  EXPECT_EQ(fresh[0].cart_discount_share.Value() + fresh[1].cart_discount_share.Value(), 5000);
}

TEST(CartDiscount, SplitByWeightRespectsCaps) {
  // A capped entry is filled; what it cannot hold goes to the others in order.
  EXPECT_EQ(SplitByWeight(10, {9, 1}, {3, 100}), (std::vector<int64_t>{3, 7}));
  EXPECT_EQ(SplitByWeight(10, {1, 1}, {2, 3}), (std::vector<int64_t>{2, 3}));  // caps filled
  EXPECT_EQ(SplitByWeight(0, {1, 1}, {5, 5}), (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(SplitByWeight(5, {1, 1}, {0, 5}), (std::vector<int64_t>{0, 5}));
}

}  // namespace
}  // namespace pos::domain
