// What each promotion type is worth on a cart, with the rounding, tie-breaks and scopes of
// every rule. Amounts are hundredths of a peso (1.000 pesos is 100000).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "core/checkout/line_math.h"
#include "service/promo/discounts.h"
#include "service/promo/pricing.h"
#include "service/promo/promo_fixtures.h"

namespace {

using pos::checkout::CartItem;
using pos::domain::Promotion;
using pos::service::CalculateDiscount;
using pos::service::Cart;
using pos::service::PromotionContext;
using promo_test::CartOf;
using promo_test::Line;
using promo_test::Promo;

using pos::money::Amount;
using Entries = std::vector<std::pair<int64_t, int64_t>>;  // (line index or -1, discount)

// Runs CalculateDiscount and reduces each entry to its line index and amount, so a whole result
// can be compared with ==. Id and name are checked here for each entry, which keeps them out of
// the tables. room is the amount still open to discount, and whole-cart percentages are taken from
// it.
Entries Calc(const Promotion& promo, const Cart& cart, int64_t room) {
  PromotionContext ctx;
  ctx.cart = cart;
  auto got = CalculateDiscount(promo, ctx, Amount(room));
  EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().Message());
  Entries out;
  // The failure is already recorded above, so a case that wants no entries can't pass on an error.
  if (!got) return out;
  for (const auto& d : *got) {
    EXPECT_EQ(d.promotion_id, promo.id);
    EXPECT_EQ(d.promotion_name, promo.name);
    out.emplace_back(d.item_index, d.discount.Value());
  }
  return out;
}
// Takes the full subtotal as room, as for the first promotion on an untouched cart.
Entries Calc(const Promotion& promo, const Cart& cart) {
  return Calc(promo, cart, cart.subtotal.Value());
}

// want is compared in order: entries per line are expected by rising line index, and a whole-cart
// entry has index -1.
struct Case {
  const char* name;
  Promotion promo;
  Cart cart;
  Entries want;
  int64_t room = -1;  // -1: the cart's subtotal
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A room of 0 is a real value and is passed on; a negative one falls back to the subtotal.
    int64_t room = c.room >= 0 ? c.room : c.cart.subtotal.Value();
    EXPECT_EQ(Calc(c.promo, c.cart, room), c.want);
  }
}

// Takes the promotion by value and returns the changed copy, so a table row can adjust one field
// inside an expression without touching a shared promotion.
Promotion With(Promotion p, auto&& change) {
  change(p);
  return p;
}

// The add-on quantity counts per unit of the line: a line of 2 at 10000 with one add-on of 2000 is
// worth 2 x 12000 = 24000.
CartItem WithAddon(CartItem item, int64_t price, int64_t quantity) {
  item.addons.push_back({"addon", "Extra", Amount(price), quantity});
  return item;
}

// The child costs 0, so it can bring the line into a category without changing its amount.
CartItem WithChildCategory(CartItem item, std::string category) {
  pos::checkout::CartChild child;
  child.product_id = "child";
  child.category_id = std::move(category);
  child.price = Amount(0);
  item.children.push_back(child);
  return item;
}

// Gives the line a SKU that differs from its product id, to show that a product list matches on
// either.
CartItem WithSKU(CartItem item, std::string sku) {
  item.sku = std::move(sku);
  return item;
}

TEST(PercentageTest, LinesCartsScopesAndRounding) {
  auto items = [](Promotion p) {
    p.applies_to = "items";
    return p;
  };
  // Sets the categories and leaves applies_to alone. For a percentage that alone is enough to
  // switch to one entry per line.
  auto cats = [](Promotion p, const char* list) {
    p.category_ids = list;
    return p;
  };
  // Halves round up: 10% of 995 is 99.5 and gives 100, while 994 gives 99. The line amount is
  // multiplied before the percentage: 3 x 1999 = 5997, half is 2998.5, so 2999. In cart mode a
  // list merely decides whether the promotion counts: one matching line of 10000 still yields 10%
  // of the whole room of 25000. applies_to is compared exactly, so "Items" falls back to the whole
  // cart.
  std::vector<Case> cases = {
      {"half a hundredth rounds up",
       items(Promo("p", "percentage", 10)),
       CartOf({Line("a", 995, 1)}),
       {{0, 100}}},
      {"below the half rounds down",
       items(Promo("p", "percentage", 10)),
       CartOf({Line("a", 994, 1)}),
       {{0, 99}}},
      {"line amount is price times quantity",
       items(Promo("p", "percentage", 50)),
       CartOf({Line("a", 13579, 1), Line("b", 1999, 3)}),
       {{0, 6790}, {1, 2999}}},
      {"empty applies_to with a category list works per line",
       cats(Promo("p", "percentage", 10), "cat-a"),
       CartOf({Line("a", 10000, 1, "cat-a"), Line("b", 20000, 1, "cat-b")}),
       {{0, 1000}}},
      {"cart mode with a list takes the room when a line matches",
       With(cats(Promo("p", "percentage", 10), "cat-a"), [](auto& p) { p.applies_to = "cart"; }),
       CartOf({Line("a", 10000, 1, "cat-a"), Line("b", 20000, 1, "cat-b")}),
       {{-1, 2500}},
       25000},
      {"cart mode with a list and no matching line gives nothing",
       With(cats(Promo("p", "percentage", 10), "cat-z"), [](auto& p) { p.applies_to = "cart"; }),
       CartOf({Line("a", 10000, 1, "cat-a")}),
       {}},
      {"no lists: a share of the room, not of the subtotal",
       Promo("p", "percentage", 10),
       CartOf({Line("a", 30000, 1)}),
       {{-1, 2001}},
       20005},
      {"another applies_to text counts as the whole cart",
       With(Promo("p", "percentage", 10), [](auto& p) { p.applies_to = "Items"; }),
       CartOf({Line("a", 30000, 1)}),
       {{-1, 3000}}},
      {"item mode with a product list matches the SKU",
       With(items(Promo("p", "percentage", 10)), [](auto& p) { p.product_ids = " X-1 , b"; }),
       CartOf({WithSKU(Line("a", 10000, 1), "X-1"), Line("b", 5000, 2), Line("c", 7000, 1)}),
       {{0, 1000}, {1, 1000}}},
      {"a composite child's category matches",
       cats(Promo("p", "percentage", 10), "helados"),
       CartOf({WithChildCategory(Line("cono", 20000, 1, "postres"), "helados"),
               Line("b", 5000, 1, "postres")}),
       {{0, 2000}}},
      {"add-ons count unless excluded",
       items(Promo("p", "percentage", 10)),
       CartOf({WithAddon(Line("a", 10000, 2), 2000, 1)}),
       {{0, 2400}}},
      {"excluded add-ons: bare unit price",
       With(items(Promo("p", "percentage", 10)), [](auto& p) { p.exclude_addons = true; }),
       CartOf({WithAddon(Line("a", 10000, 2), 2000, 1)}),
       {{0, 2000}}},
  };
  RunCases(cases);
}

// A whole-cart entry of a scoped promotion names the lines it matched, and the granted record
// keeps them, so the sale puts its discount on those lines only; a per-line entry keeps its line
// and an unscoped one names none.
TEST(ScopedDiscountTest, EntriesNameTheLinesTheyWereGivenFor) {
  const Cart cart = CartOf(
      {Line("a", 10000, 1, "cat-a"), Line("b", 20000, 1, "cat-b"), Line("c", 5000, 1, "cat-a")});
  // positions has one inner list per granted record, so its length also checks how many records
  // there are.
  struct Case {
    const char* name;
    Promotion promo;
    std::vector<std::vector<size_t>> positions;  // per granted record
  };
  Promotion scoped_cart = Promo("p", "percentage", 10);
  scoped_cart.category_ids = "cat-a";
  scoped_cart.applies_to = "cart";
  // Has a category list and no applies_to. A percentage set up like this works per line, but a
  // fixed amount stays a single entry that names both matching lines.
  Promotion scoped_fixed = Promo("f", "fixed_amount", 1000);
  scoped_fixed.category_ids = "cat-a";
  Promotion per_line = Promo("l", "percentage", 10);
  per_line.category_ids = "cat-a";
  // The last row wants one record with an empty list, which stands for the whole cart; it is not
  // the same as no record.
  const Case cases[] = {
      {"scoped cart percentage", scoped_cart, {{0, 2}}},
      {"scoped fixed amount", scoped_fixed, {{0, 2}}},
      {"per line", per_line, {{0}, {2}}},
      {"whole cart", Promo("w", "percentage", 10), {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromotionContext ctx;
    ctx.cart = cart;
    auto entries = CalculateDiscount(c.promo, ctx, cart.subtotal);
    ASSERT_TRUE(entries) << entries.error().Message();
    // The entries only carry the discount; turning them into records over the same cart items
    // gives the line positions compared below.
    auto granted = pos::service::AppliedPromotionsFromDiscounts(*entries, cart.subtotal,
                                                                pos::Time::FromUnix(1), cart.items);
    std::vector<std::vector<size_t>> got;
    for (const auto& r : granted.records) got.push_back(r.line_positions);
    EXPECT_EQ(got, c.positions);
  }
}

TEST(FixedAmountTest, OncePerLineOrOncePerCart) {
  auto items = [](Promotion p) {
    p.applies_to = "items";
    return p;
  };
  // The amounts are not cut to what is being discounted: line b costs 1000 and still gets an entry
  // of 50000, and the last cart of 1000 gets 100000. A caller must not take an entry as already
  // limited to its line or to the room.
  std::vector<Case> cases = {
      {"item mode: once per line whatever its quantity",
       items(Promo("f", "fixed_amount", 50000)),
       CartOf({Line("a", 100000, 3), Line("b", 1000, 1)}),
       {{0, 50000}, {1, 50000}}},
      {"item mode keeps to the product list",
       With(items(Promo("f", "fixed_amount", 50000)), [](auto& p) { p.product_ids = "b"; }),
       CartOf({Line("a", 100000, 3), Line("b", 1000, 1)}),
       {{1, 50000}}},
      {"cart mode: one entry, the lists play no part",
       With(Promo("f", "fixed_amount", 100000), [](auto& p) { p.product_ids = "zz"; }),
       CartOf({Line("a", 1000, 1)}),
       {{-1, 100000}}},
  };
  RunCases(cases);
}

// These five types differ in when they apply, not in what they give. Whether the condition is met
// plays no part here, because CalculateDiscount is called directly and the promotions carry no
// code, window or method.
TEST(PercentOfCartTypesTest, EveryConditionTypeSharesTheRule) {
  for (const char* type :
       {"customer", "promo_code", "time_range", "day_of_week", "payment_method"}) {
    SCOPED_TRACE(type);
    Cart cart = CartOf({Line("a", 10000, 1, "cat-a"), Line("b", 995, 1, "cat-b")});
    Promotion whole = Promo("t", type, 10);
    whole.category_ids = "cat-b";  // ignored outside item mode
    // 10% of the room of 8000, not of the subtotal of 10995. A category list doesn't switch these
    // types to single lines by itself, as it does for a percentage.
    EXPECT_EQ(Calc(whole, cart, 8000), (Entries{{-1, 800}}));
    Promotion items = whole;
    items.applies_to = "items";
    // Item mode respects the list: only line b is in cat-b, and 10% of 995 rounds up to 100.
    EXPECT_EQ(Calc(items, cart), (Entries{{1, 100}}));
    items.category_ids = "";
    EXPECT_EQ(Calc(items, cart), (Entries{{0, 1000}, {1, 100}}));
  }
}

// buy counts the units paid in full and get the discounted ones, so a group holds buy + get units:
// 2x1 is Bxgy(1, 1, 100) and 3x2 is Bxgy(2, 1, 100).
Promotion Bxgy(int64_t buy, int64_t get, int64_t value) {
  Promotion p = Promo("x", "buy_x_get_y", value);
  p.buy_quantity = buy;
  p.get_quantity = get;
  return p;
}

// The matching units are ordered from the cheapest up and cut into groups of buy + get; the first
// get units of each group are discounted. Prices 100000, 150000, 200000 and 300000 in pairs free
// the 100000 and the 200000. Starting from the cheap end also means that the units left without a
// group are the dearest ones.
TEST(BuyXGetYTest, CheapestUnitsOfEachGroup) {
  // A value from 1 to 99 is a percentage; anything else makes the unit free. Rounding is done per
  // unit: half of 1999 is 999.5, so two discounted units give 1000 each, 2000 in all, where
  // rounding the sum would give 1999. An entry of 0 is kept here, unlike in the other group rules.
  // The huge line has 500000000000 pairs at 100 each, too many to list unit by unit.
  std::vector<Case> cases = {
      {"2x1 over four prices frees the cheaper unit of each pair",
       Bxgy(1, 1, 100),
       CartOf({Line("d", 300000, 1), Line("a", 100000, 1), Line("c", 200000, 1),
               Line("b", 150000, 1)}),
       {{1, 100000}, {2, 200000}}},
      {"three units: only the cheapest is free",
       Bxgy(1, 1, 100),
       CartOf({Line("a", 100000, 1), Line("b", 150000, 1), Line("c", 200000, 1)}),
       {{0, 100000}}},
      {"half off the second unit", Bxgy(1, 1, 50), CartOf({Line("a", 199000, 2)}), {{0, 99500}}},
      {"value 0 makes the unit free", Bxgy(1, 1, 0), CartOf({Line("a", 199000, 2)}), {{0, 199000}}},
      {"value 100 makes the unit free",
       Bxgy(1, 1, 100),
       CartOf({Line("a", 199000, 2)}),
       {{0, 199000}}},
      {"value above 99 makes the unit free",
       Bxgy(1, 1, 150),
       CartOf({Line("a", 199000, 2)}),
       {{0, 199000}}},
      {"negative value makes the unit free",
       Bxgy(1, 1, -5),
       CartOf({Line("a", 199000, 2)}),
       {{0, 199000}}},
      {"3x2 on five equal units", Bxgy(2, 1, 100), CartOf({Line("a", 1000, 5)}), {{0, 1000}}},
      {"3x2 on six equal units", Bxgy(2, 1, 100), CartOf({Line("a", 1000, 6)}), {{0, 2000}}},
      {"each free unit is rounded by itself",
       Bxgy(1, 1, 50),
       CartOf({Line("a", 1999, 4)}),
       {{0, 2000}}},
      {"a unit whose share rounds to 0 still gives an entry",
       Bxgy(1, 1, 10),
       CartOf({Line("a", 4, 2)}),
       {{0, 0}}},
      {"equal prices: the earlier line is the free one",
       Bxgy(1, 1, 100),
       CartOf({Line("a", 1000, 1), Line("b", 1000, 1)}),
       {{0, 1000}}},
      {"no whole group gives nothing", Bxgy(2, 1, 100), CartOf({Line("a", 1000, 2)}), {}},
      {"buy 0 gives nothing", Bxgy(0, 1, 100), CartOf({Line("a", 1000, 4)}), {}},
      {"get 0 gives nothing", Bxgy(1, 0, 100), CartOf({Line("a", 1000, 4)}), {}},
      {"lines of quantity 0 or less add no units",
       Bxgy(1, 1, 100),
       CartOf({Line("a", 500, 0), Line("b", 700, -2), Line("c", 1000, 2)}),
       {{2, 1000}}},
      {"only matching lines",
       With(Bxgy(1, 1, 100), [](auto& p) { p.category_ids = "bebidas"; }),
       CartOf({Line("a", 100, 1, "snacks"), Line("b", 1000, 2, "bebidas")}),
       {{1, 1000}}},
      {"a million units are worked out from the quantity",
       Bxgy(1, 1, 100),
       CartOf({Line("a", 100, 1000000000001)}),
       {{0, 50000000000000}}},
  };
  RunCases(cases);
}

// n goes into buy_quantity and the price of the whole group into value.
Promotion NFor(int64_t n, int64_t price) {
  Promotion p = Promo("n", "n_for_price", price);
  p.buy_quantity = n;
  return p;
}

// Units are grouped from the cheapest up, and what a group costs above the price is taken from its
// cheapest units first, at most their own price each. Units of 50000, 60000 and 70000 for 100000
// leave an excess of 80000: the first gives 50000 and the second 30000.
TEST(NForPriceTest, ExcessTakenFromTheCheapestUnits) {
  std::vector<Case> cases = {
      {"3 for 5.000 on three units of 2.000, one line",
       NFor(3, 500000),
       CartOf({Line("a", 200000, 3)}),
       {{0, 100000}}},
      {"3 for 5.000 on three lines: the first unit in cart order",
       NFor(3, 500000),
       CartOf({Line("a", 200000, 1), Line("b", 200000, 1), Line("c", 200000, 1)}),
       {{0, 100000}}},
      {"a group at or below the price gets nothing",
       NFor(3, 500000),
       CartOf({Line("a", 150000, 3)}),
       {}},
      {"excess spread over units, each at most its price",
       NFor(3, 100000),
       CartOf({Line("c", 70000, 1), Line("a", 50000, 1), Line("b", 60000, 1)}),
       {{1, 50000}, {2, 30000}}},
      {"a group across two lines",
       NFor(3, 250000),
       CartOf({Line("b", 200000, 2), Line("a", 100000, 2)}),
       {{1, 150000}}},
      {"units after the last whole group pay in full",
       NFor(3, 500000),
       CartOf({Line("a", 200000, 4)}),
       {{0, 100000}}},
      {"whole groups inside one long line",
       NFor(2, 150000),
       CartOf({Line("a", 100000, 7)}),
       {{0, 150000}}},
      {"N below 2 gives nothing", NFor(1, 1000), CartOf({Line("a", 200000, 4)}), {}},
      {"a price of 0 gives nothing", NFor(3, 0), CartOf({Line("a", 200000, 3)}), {}},
      {"quantities of billions",
       NFor(3, 500000),
       CartOf({Line("a", 200000, 3000000000)}),
       {{0, 100000000000000}}},
  };
  RunCases(cases);
}

// The price of the discounted unit goes into value, in hundredths and not as a percentage.
Promotion Second(int64_t buy, int64_t get, int64_t price) {
  Promotion p = Promo("s", "second_unit_price", price);
  p.buy_quantity = buy;
  p.get_quantity = get;
  return p;
}

// Groups are formed as for buy_x_get_y, but the cheap unit drops to a fixed price: 150000 - 99000
// = 51000 off. If the unit already costs that or less there is no entry, so the promotion can't
// raise a price.
TEST(SecondUnitPriceTest, DiscountedUnitsCostThePrice) {
  // A buy or get of 0 or less counts as 1 here, where buy_x_get_y gives nothing. A price of 0 is
  // valid and makes the unit free, unlike in n_for_price and pack_price; a negative one gives
  // nothing.
  std::vector<Case> cases = {
      {"990 on 1.500 and 2.500: the 1.500 unit loses 510",
       Second(1, 1, 99000),
       CartOf({Line("b", 250000, 1), Line("a", 150000, 1)}),
       {{1, 51000}}},
      {"a price above the cheaper unit gives nothing",
       Second(1, 1, 200000),
       CartOf({Line("b", 250000, 1), Line("a", 150000, 1)}),
       {}},
      {"a price equal to the unit gives nothing",
       Second(1, 1, 150000),
       CartOf({Line("a", 150000, 2)}),
       {}},
      {"two groups on one line",
       Second(1, 1, 99000),
       CartOf({Line("a", 150000, 5)}),
       {{0, 102000}}},
      {"buy and get of 0 or less mean 1",
       Second(0, -3, 99000),
       CartOf({Line("a", 150000, 2)}),
       {{0, 51000}}},
      {"third unit at a price: the cheapest of the three",
       Second(2, 1, 50000),
       CartOf({Line("c", 300000, 1), Line("a", 100000, 1), Line("b", 200000, 1)}),
       {{1, 50000}}},
      {"a price of 0 makes the unit free",
       Second(1, 1, 0),
       CartOf({Line("a", 150000, 2)}),
       {{0, 150000}}},
      {"a negative price gives nothing", Second(1, 1, -1), CartOf({Line("a", 150000, 2)}), {}},
      {"a single unit is no group", Second(1, 1, 0), CartOf({Line("a", 150000, 1)}), {}},
  };
  RunCases(cases);
}

// The minimum number of units goes into buy_quantity.
Promotion Quantity(int64_t minimum, int64_t percent) {
  Promotion p = Promo("q", "quantity_discount", percent);
  p.buy_quantity = minimum;
  return p;
}

// The quantities of all matching lines are added up first and compared with the minimum; then each
// matching line gets its percentage, rounded by itself. Two lines of 2 reach 4 together, and the
// second gives 15% of 6666 = 999.9, so 1000.
TEST(QuantityDiscountTest, QuantitiesOfMatchingLinesAddUp) {
  // In the scoped case the cart holds 7 units, but the 2 of product a are all that count towards
  // the minimum of 3.
  std::vector<Case> cases = {
      {"4+ over two lines of 2",
       Quantity(4, 15),
       CartOf({Line("a", 100000, 2), Line("b", 3333, 2)}),
       {{0, 30000}, {1, 1000}}},
      {"2 and 1 stay below 4",
       Quantity(4, 15),
       CartOf({Line("a", 100000, 2), Line("b", 3333, 1)}),
       {}},
      {"exactly the minimum", Quantity(4, 15), CartOf({Line("a", 3333, 4)}), {{0, 2000}}},
      {"per-line rounding half away from zero",
       Quantity(1, 15),
       CartOf({Line("a", 3333, 1)}),
       {{0, 500}}},
      {"lines outside the scope neither count nor get a discount",
       With(Quantity(3, 10), [](auto& p) { p.product_ids = "a"; }),
       CartOf({Line("a", 1000, 2), Line("b", 1000, 5)}),
       {}},
      {"minimum 0 gives nothing", Quantity(0, 15), CartOf({Line("a", 1000, 9)}), {}},
      {"percent 0 gives nothing", Quantity(1, 0), CartOf({Line("a", 1000, 9)}), {}},
  };
  RunCases(cases);
}

// The product list names the components of one pack, and its order matters, because the discount
// is taken from the components in that order.
Promotion Pack(const char* products, int64_t price) {
  Promotion p = Promo("k", "pack_price", price);
  p.product_ids = products;
  return p;
}

// Each pack takes the cheapest unit left of each component. What their sum exceeds the price by is
// taken component by component, at most the unit's price. For "A,B" at 200000 with A at 100000 and
// B at 400000, the excess is 300000: A gives 100000 and B the other 200000, though B comes first
// in the cart.
TEST(PackPriceTest, OneUnitOfEveryComponentPerPack) {
  std::vector<Case> cases = {
      {"one listed product gives nothing", Pack("A", 100), CartOf({Line("A", 300000, 4)}), {}},
      {"the cheaper A unit joins the pack",
       Pack("A,B", 500000),
       CartOf({Line("A", 300000, 1), Line("A", 200000, 1), Line("B", 400000, 1)}),
       {{1, 100000}}},
      {"excess walks the components in list order",
       Pack("A,B", 200000),
       CartOf({Line("B", 400000, 1), Line("A", 100000, 1)}),
       {{0, 200000}, {1, 100000}}},
      {"a pack at or below the price gets nothing",
       Pack("A,B", 700000),
       CartOf({Line("A", 300000, 1), Line("B", 400000, 1)}),
       {}},
      {"two packs from longer lines",
       Pack("A,B", 200000),
       CartOf({Line("A", 100000, 3), Line("B", 300000, 2)}),
       {{0, 200000}, {1, 200000}}},
      {"packs change where a component's price changes",
       Pack("A,B", 350000),
       CartOf({Line("A", 150000, 2), Line("A", 100000, 1), Line("B", 300000, 3)}),
       {{0, 200000}, {1, 50000}}},
      {"components match by SKU; categories play no part",
       With(Pack("A,SKU-B", 100000), [](auto& p) { p.category_ids = "none"; }),
       CartOf({Line("A", 100000, 1, "x"), WithSKU(Line("b", 100000, 1), "SKU-B")}),
       {{0, 100000}}},
      {"a missing component gives nothing",
       Pack("A,B,C", 100),
       CartOf({Line("A", 1000, 1), Line("B", 1000, 1)}),
       {}},
      {"a price of 0 gives nothing",
       Pack("A,B", 0),
       CartOf({Line("A", 1000, 1), Line("B", 1000, 1)}),
       {}},
  };
  RunCases(cases);
}

// Type names are compared exactly, so "Percentage" is unknown too. An unknown type is no error:
// Calc would record a failure if it were.
TEST(UnknownTypeTest, GivesNoEntries) {
  Cart cart = CartOf({Line("a", 1000, 2)});
  for (const char* type : {"", "Percentage", "bogus", "2x1"}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(Calc(Promo("u", type, 10), cart).empty());
  }
}

TEST(OverflowTest, HugeAmountsFailInsteadOfWrapping) {
  PromotionContext ctx;
  ctx.cart = CartOf({Line("a", 1, 1)});
  // Price and quantity are changed on the finished cart, so CartOf itself works with small
  // numbers. Three times half the range doesn't fit in 64 bits, and that has to be reported
  // although the room is just 1000.
  ctx.cart.items[0].unit_price = Amount(INT64_MAX / 2);
  ctx.cart.items[0].quantity = 3;  // the line amount leaves the range
  auto got = CalculateDiscount(Promo("p", "percentage", 10), ctx, Amount(1000));
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(pos::checkout::ErrAmountOverflow()));

  PromotionContext big;
  big.cart = CartOf({Line("a", 1000, 1)});
  // Here the line is small and the share itself overflows: 1000000 percent is 10000 times a room
  // of half the range.
  auto share = CalculateDiscount(Promo("p", "percentage", 1000000), big, Amount(INT64_MAX / 2));
  ASSERT_FALSE(share.has_value());
  EXPECT_TRUE(share.error().Is(pos::checkout::ErrAmountOverflow()));
}

// The unit-by-unit reading of the multi-unit rules, for small carts: the engine must give the
// same entries without listing units.
struct Unit {
  // The index into cart.items, kept because sorting moves the units away from cart order and
  // discounts are added up per line.
  size_t line;
  int64_t price;
};

// Lists the units one by one, cheapest first. For a pack it is called once per component and
// matches that id or SKU; otherwise the promotion's own scope decides.
std::vector<Unit> Expand(const Cart& cart, const Promotion& p, bool scoped_by_component,
                         const std::string& component = "") {
  std::vector<Unit> units;
  for (size_t i = 0; i < cart.items.size(); ++i) {
    const CartItem& item = cart.items[i];
    bool match = scoped_by_component ? (item.product_id == component || item.sku == component)
                                     : pos::service::MatchesProduct(p, item);
    if (!match) continue;
    // The effective price includes the add-ons. It is dereferenced unchecked, so this helper is
    // for carts whose unit prices stay within range, like the small random ones below.
    int64_t price = p.exclude_addons ? item.unit_price.Value() : item.EffectivePrice()->Value();
    // A quantity of 0 or less never enters the loop, so such a line adds no units.
    for (int64_t u = 0; u < item.quantity; ++u) units.push_back({i, price});
  }
  // The sort has to be stable: at equal prices the units stay in cart order, which decides which
  // line receives the discount.
  std::stable_sort(units.begin(), units.end(),
                   [](const Unit& a, const Unit& b) { return a.price < b.price; });
  return units;
}

// The map iterates by rising line index, the order in which the engine's entries are compared.
// With positive_only false a line with a sum of 0 keeps its entry, which buy_x_get_y needs.
Entries ByLine(const std::map<size_t, int64_t>& sums, bool positive_only) {
  Entries out;
  for (auto [line, sum] : sums) {
    if (!positive_only || sum > 0) out.emplace_back(static_cast<int64_t>(line), sum);
  }
  return out;
}

// Works out the expected entries in the plainest way, walking real units, and handles the four
// group types in three branches. A rule changed in the engine has to be changed here too, or the
// random test fails.
Entries ReferenceGroups(const Promotion& p, const Cart& cart) {
  std::map<size_t, int64_t> sums;
  if (p.type == "buy_x_get_y" || p.type == "second_unit_price") {
    const bool bxgy = p.type == "buy_x_get_y";
    int64_t buy = p.buy_quantity, get = p.get_quantity;
    if (!bxgy) {
      // The defaults belong to second_unit_price alone; for buy_x_get_y a count of 0 or less ends
      // below with no entries.
      buy = buy > 0 ? buy : 1;
      get = get > 0 ? get : 1;
      if (p.value < 0) return {};
    } else if (buy <= 0 || get <= 0) {
      return {};
    }
    int64_t percent = p.value >= 1 && p.value <= 99 ? p.value : 100;
    auto units = Expand(cart, p, false);
    // At least 2 here, since both counts are positive by now, so the division below can't be by
    // zero.
    size_t group = buy + get;
    for (size_t g = 0; g < units.size() / group; ++g) {
      for (size_t k = 0; k < static_cast<size_t>(get); ++k) {
        // Units are sorted, so the first get units of a group are its cheapest. Integer division
        // leaves the incomplete last group out of the loop.
        const Unit& u = units[g * group + k];
        if (bxgy) {
          sums[u.line] += Amount(u.price).MulPercent(percent).Value();
        } else if (u.price > p.value) {
          sums[u.line] += u.price - p.value;
        }
      }
    }
    return ByLine(sums, !bxgy);
  }
  if (p.type == "n_for_price") {
    if (p.buy_quantity < 2 || p.value <= 0) return {};
    auto units = Expand(cart, p, false);
    size_t n = p.buy_quantity;
    for (size_t g = 0; g < units.size() / n; ++g) {
      // Starts below zero by the price, so after adding the units it holds what the group costs
      // above it. At zero or less the second loop doesn't run and the group gets nothing.
      int64_t excess = -p.value;
      for (size_t k = 0; k < n; ++k) excess += units[g * n + k].price;
      for (size_t k = 0; k < n && excess > 0; ++k) {
        int64_t take = std::min(units[g * n + k].price, excess);
        sums[units[g * n + k].line] += take;
        excess -= take;
      }
    }
    return ByLine(sums, true);
  }
  // pack_price
  auto components = pos::service::SplitCSV(p.product_ids);
  if (p.value <= 0 || components.size() < 2) return {};
  std::vector<std::vector<Unit>> per;
  // Shrinks to the smallest unit count among the components. At least two components are present
  // here, so the starting value never survives; a component without units makes it 0.
  size_t packs = SIZE_MAX;
  for (const auto& c : components) {
    per.push_back(Expand(cart, p, true, c));
    packs = std::min(packs, per.back().size());
  }
  for (size_t k = 0; k < packs; ++k) {
    // Pack k takes the k-th cheapest unit of each component. The loop below goes through the
    // components in list order, not by price.
    int64_t excess = -p.value;
    for (const auto& units : per) excess += units[k].price;
    for (size_t c = 0; c < per.size() && excess > 0; ++c) {
      int64_t take = std::min(per[c][k].price, excess);
      sums[per[c][k].line] += take;
      excess -= take;
    }
  }
  return ByLine(sums, true);
}

TEST(GroupRulesTest, SameAsUnitByUnitOnRandomCarts) {
  // A fixed seed, so a failing round comes back on the next run with the same standard library.
  // Both bounds of pick are included.
  std::mt19937 rng(20240601);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* products[] = {"A", "B", "C"};
  const char* types[] = {"buy_x_get_y", "second_unit_price", "n_for_price", "pack_price"};
  for (int round = 0; round < 400; ++round) {
    std::vector<CartItem> lines;
    int count = pick(1, 6);
    for (int i = 0; i < count; ++i) {
      // Negative and zero prices and quantities are part of the mix. Prices are multiples of 100,
      // which makes ties between lines likely but also makes each percentage of a unit come out
      // whole, so rounding is left to the tables above.
      CartItem item = Line(products[pick(0, 2)], 100 * pick(-2, 30), pick(-1, 7));
      if (pick(0, 3) == 0) item = WithAddon(item, 100 * pick(1, 5), 1);
      lines.push_back(item);
    }
    Cart cart = CartOf(lines);
    // The types take turns, 100 rounds each.
    Promotion p = Promo("g", types[round % 4], 0);
    // The ranges reach past the valid ones on purpose of coverage: counts of 0, an n below 2,
    // negative prices and percentages outside 1 to 99 must be treated alike on both sides.
    p.buy_quantity = pick(0, 4);
    p.get_quantity = pick(0, 3);
    p.value = p.type == "buy_x_get_y" ? pick(-10, 120) : 100 * pick(-5, 60);
    p.exclude_addons = pick(0, 1) == 1;
    p.product_ids = p.type == "pack_price" ? (pick(0, 1) ? "A,B" : "A,B,C") : "";
    // Gives about a third of the other types a product list, so matching and non-matching lines
    // mix within one cart.
    if (p.type != "pack_price" && pick(0, 2) == 0) p.product_ids = "A,C";
    SCOPED_TRACE(testing::Message() << "round " << round << " type " << p.type);
    EXPECT_EQ(Calc(p, cart), ReferenceGroups(p, cart));
  }
}

}  // namespace
