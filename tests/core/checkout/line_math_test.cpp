/*
 * Checks the integer arithmetic of a cart line: its effective unit price, its total and the tax
 * contained in that total. Small builders make the lines, and tables pair each one with the
 * expected figures. The price gathers modifiers, add-ons and children for one unit before the line
 * quantity multiplies it. Results outside 64 bits must come back as errors, never as wrapped
 * numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/checkout/cart.h"
#include "core/checkout/line_math.h"
#include "core/checkout/ports.h"

namespace pos::checkout {
namespace {

using money::Amount;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The fixed name matters: the overflow test looks for "Vaso" in the error message.
CartItem Line(int64_t unit_price, int64_t quantity) {
  CartItem item;
  item.product_id = "p1";
  item.product_name = "Vaso";
  item.unit_price = Amount(unit_price);
  item.quantity = quantity;
  return item;
}
CartItemModifier Mod(int64_t adjustment) {
  return {"g", "o", "mod", Amount(adjustment)};
}
CartItemAddon Addon(int64_t price, int64_t quantity) {
  return {"a", "addon", Amount(price), quantity};
}
CartChild Child(int64_t price, int64_t quantity) {
  return {"c", "child", Amount(price), "cat", "base", quantity};
}

struct PriceCase {
  std::string name;
  CartItem item;
  int64_t effective_price;
  int64_t line_total;
};

TEST(LineArithmetic, EffectivePriceAndLineTotal) {
  // Takes the item by value and replaces its three lists, so each row gets its own adjusted copy.
  auto with = [](CartItem item, std::vector<CartItemModifier> mods, std::vector<CartItemAddon> adds,
                 std::vector<CartChild> kids) {
    item.modifiers = std::move(mods);
    item.addons = std::move(adds);
    item.children = std::move(kids);
    return item;
  };
  // The last row adds up as 100000 + 10000 + 2 * 5000 + 20000 + 1000 = 141000 per unit, and 282000
  // for two. Note the asymmetry at quantity zero: an add-on contributes nothing, but a child still
  // counts once.
  const std::vector<PriceCase> cases = {
      {"plain line is its unit price", Line(120000, 1), 120000, 120000},
      {"quantity multiplies", Line(120000, 3), 120000, 360000},
      {"quantity zero totals zero", Line(120000, 0), 120000, 0},
      {"modifiers add", with(Line(100000, 2), {Mod(20000), Mod(5000)}, {}, {}), 125000, 250000},
      {"negative modifier is not clamped", with(Line(100000, 2), {Mod(-150000)}, {}, {}), -50000,
       -100000},
      {"add-on price times its quantity", with(Line(100000, 1), {}, {Addon(30000, 2)}, {}), 160000,
       160000},
      {"add-on of quantity zero adds nothing", with(Line(100000, 1), {}, {Addon(30000, 0)}, {}),
       100000, 100000},
      {"negative add-on quantity is used as given",
       with(Line(100000, 1), {}, {Addon(30000, -1)}, {}), 70000, 70000},
      {"child of quantity zero counts once", with(Line(250000, 1), {}, {}, {Child(50000, 0)}),
       300000, 300000},
      {"child of negative quantity counts once", with(Line(250000, 1), {}, {}, {Child(50000, -4)}),
       300000, 300000},
      {"child quantity three adds to each unit", with(Line(0, 2), {}, {}, {Child(50000, 3)}),
       150000, 300000},
      {"everything together",
       with(Line(100000, 2), {Mod(10000)}, {Addon(5000, 2)}, {Child(20000, 1), Child(1000, 0)}),
       141000, 282000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto price = c.item.EffectivePrice();
    ASSERT_TRUE(price.has_value()) << price.error().Message();
    EXPECT_EQ(price->Value(), c.effective_price);
    auto total = c.item.LineTotal();
    ASSERT_TRUE(total.has_value()) << total.error().Message();
    EXPECT_EQ(total->Value(), c.line_total);
  }
}

// Each line overflows at a different step. The add-on costs 2^62 twice, one past the limit; the
// child adds 150 where only 100 is left; the quantity row overflows only when the unit price is
// multiplied; the last one falls below the minimum.
TEST(LineArithmetic, OverflowFailsInsteadOfWrapping) {
  CartItem big_unit = Line(kMax, 1);
  big_unit.modifiers = {Mod(1)};
  CartItem big_addon = Line(0, 1);
  big_addon.addons = {Addon(kMax / 2 + 1, 2)};
  CartItem big_child = Line(kMax - 100, 1);
  big_child.children = {Child(50, 3)};
  CartItem big_quantity = Line(1000000, kMax / 1000);
  CartItem negative_wrap = Line(std::numeric_limits<int64_t>::min(), 1);
  negative_wrap.modifiers = {Mod(-1)};
  for (const CartItem& item : {big_unit, big_addon, big_child, big_quantity, negative_wrap}) {
    auto total = item.LineTotal();
    ASSERT_FALSE(total.has_value());
    EXPECT_TRUE(total.error().Is(ErrAmountOverflow()));
    // The message must name the product, so that the cashier can tell which line is at fault.
    EXPECT_NE(total.error().Message().find("Vaso"), std::string::npos) << total.error().Message();
  }
  // Right at the limit is still a valid total.
  auto edge = Line(kMax, 1).LineTotal();
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->Value(), kMax);
}

// The rate is in hundredths of a percent, and the tax is total * rate / (10000 + rate), rounded
// half away from zero. For 100 at 1900 that is 190000 / 11900 = 15.97, so 16. The kMax row needs a
// 128-bit product, and its 5950 is half the divisor, added to round.
TEST(LineArithmetic, TaxIsTheVatContainedInTheTotal) {
  struct TaxCase {
    int64_t total;
    int64_t rate;
    int64_t tax;
  };
  const std::vector<TaxCase> cases = {
      {119000, 1900, 19000},    // 1.190 pesos at 19 %: 190 pesos of VAT
      {100, 1900, 16},          // 15.97 rounds up
      {-119000, 1900, -19000},  // returns carry negative VAT
      {-100, 1900, -16},
      {500000, 0, 0},  // exempt
      {1, 10000, 1},   // 0.5 rounds away from zero
      {-1, 10000, -1},
      {3, 10000, 2},  // 1.5
      {0, 1900, 0},
      {kMax, 1900, static_cast<int64_t>((static_cast<__int128>(kMax) * 1900 + 5950) / 11900)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " at " + std::to_string(c.rate));
    auto tax = TaxOfTotal(Amount(c.total), c.rate);
    ASSERT_TRUE(tax.has_value()) << tax.error().Message();
    EXPECT_EQ(tax->Value(), c.tax);
  }
  // A rate of -10000 makes the divisor 10000 + rate zero, which must be an error instead of a
  // division.
  EXPECT_FALSE(TaxOfTotal(Amount(100), -10000).has_value());

  // Two units of 59500 total 119000, the first row of the table, so the line must give the same
  // 19000.
  CartItem line = Line(59500, 2);  // 1.190 pesos in two units
  line.tax_rate = 1900;
  auto tax = line.TaxAmount();
  ASSERT_TRUE(tax.has_value());
  EXPECT_EQ(tax->Value(), 19000);
}

}  // namespace
}  // namespace pos::checkout
