/*
 * Checks the in-memory carts of CartService: how lines are added, merged and priced, how discounts
 * and promotions change the total, and when a change is refused. Most tests run a few operations
 * on a cart key and then read the stored cart with GetCart, so that a returned copy is not
 * mistaken for the stored state. The later tests cover the lock held during a checkout, the
 * ceilings on a sale, and the removals and shown prices kept by cart version. Amounts are in
 * hundredths of a peso, so Amount(150000) is $1.500.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/checkout/cart.h"
#include "service/cart/cart_fixtures.h"
#include "service/cart/cart_service.h"
#include "service/cart/line_factory.h"
#include "service/cart/snapshot.h"

namespace pos::service {
namespace {

using money::Amount;
using testing::MakeProduct;
using testing::Must;

// Shared by many tests, so a changed price here also changes expected totals further down: $1.500,
// $1.000 and, for the cheese, $1.200 a kilogram when weighed.
const domain::Product kCafe = MakeProduct("cafe", "Café", 150000);
const domain::Product kTe = MakeProduct("te", "Té", 100000);
const domain::Product kQueso = MakeProduct("queso", "Queso granel", 120000);

// With this modifier a café costs 150000 + 30000 = 180000.
checkout::CartItemModifier Leche() {
  return {"g-leche", "o-avena", "Leche de avena", Amount(30000)};
}
checkout::CartItemAddon Crema(int64_t qty = 1) {
  return {"a-crema", "Crema", Amount(20000), qty};
}

// The part of a cart line the merge cases compare; modifiers and addons are counts, not contents.
struct LineWant {
  std::string product_id;
  int64_t quantity;
  size_t modifiers;
  size_t addons;
};

// The steps run against a new service under the key "k"; lines is the whole expected cart in
// order.
struct MergeCase {
  std::string name;
  std::function<void(CartService&)> steps;
  std::vector<LineWant> lines;
};

// A plain add raises only a plain line of the same product: never a line with modifiers,
// add-ons or children, a composite, or a weighed or factored line.
TEST(CartServiceAdd, MergesOnlyIntoPlainLinesOfTheSameProduct) {
  const std::vector<MergeCase> cases = {
      {"two plain adds make one line",
       [](CartService& s) {
         Must(s.AddItem("k", kCafe, 1, {}, {}, ""));
         // A note does not keep an add from merging: the quantity goes into the first line, 1 + 2
         // = 3.
         Must(s.AddItem("k", kCafe, 2, {}, {}, "nota ignorada"));
       },
       {{"cafe", 3, 0, 0}}},
      {"an add with an add-on appends",
       [](CartService& s) {
         Must(s.AddItem("k", kCafe, 1, {}, {}, ""));
         Must(s.AddItem("k", kCafe, 1, {}, {Crema()}, ""));
       },
       {{"cafe", 1, 0, 0}, {"cafe", 1, 0, 1}}},
      {"plain add after a modified line appends, the next raises the plain line",
       [](CartService& s) {
         Must(s.AddItem("k", kCafe, 1, {Leche()}, {}, ""));
         // The modified line is passed over, so this makes a second line. The next add finds that
         // plain line and raises it to 2.
         Must(s.AddItem("k", kCafe, 1, {}, {}, ""));
         Must(s.AddItem("k", kCafe, 1, {}, {}, ""));
       },
       {{"cafe", 1, 1, 0}, {"cafe", 2, 0, 0}}},
      {"two adds with the same modifier stay two lines",
       [](CartService& s) {
         Must(s.AddItem("k", kCafe, 1, {Leche()}, {}, ""));
         Must(s.AddItem("k", kCafe, 1, {Leche()}, {}, ""));
       },
       {{"cafe", 1, 1, 0}, {"cafe", 1, 1, 0}}},
      {"other products are not touched",
       [](CartService& s) {
         Must(s.AddItem("k", kCafe, 1, {}, {}, ""));
         Must(s.AddItem("k", kTe, 1, {}, {}, ""));
         Must(s.AddItem("k", kTe, 4, {}, {}, ""));
       },
       {{"cafe", 1, 0, 0}, {"te", 5, 0, 0}}},
      {"a weighed line of the product is not raised",
       [](CartService& s) {
         // Half a kilogram is one line of quantity 1 at 60000. Raising it to 2 would sell the new
         // unit at 60000 instead of the full price of 120000.
         Must(s.AddWeightedItem("k", kQueso, 500, 1000));
         Must(s.AddItem("k", kQueso, 1, {}, {}, ""));
       },
       {{"queso", 1, 0, 0}, {"queso", 1, 0, 0}}},
      {"a factored line of the product is not raised",
       [](CartService& s) {
         // The line's unit price is 1.5 × 100000 = 150000, not the product's 120000, so a plain
         // add cannot share it.
         Must(s.AddFactoredItem("k", kQueso, 1.5, Amount(100000)));
         Must(s.AddItem("k", kQueso, 2, {}, {}, ""));
       },
       {{"queso", 1, 0, 0}, {"queso", 2, 0, 0}}},
      {"a composite line of the product is not raised",
       [](CartService& s) {
         Must(s.StartComposite("k", kCafe));
         // Confirmed without any component, the line still counts as a composite and takes no
         // plain add.
         Must(s.ConfirmComposite("k"));
         Must(s.AddItem("k", kCafe, 1, {}, {}, ""));
       },
       {{"cafe", 1, 0, 0}, {"cafe", 1, 0, 0}}},
      {"weighed lines are never merged with each other",
       [](CartService& s) {
         Must(s.AddWeightedItem("k", kQueso, 250, 1000));
         Must(s.AddWeightedItem("k", kQueso, 250, 1000));
       },
       {{"queso", 1, 0, 0}, {"queso", 1, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CartService s;
    c.steps(s);
    Cart cart = s.GetCart("k");
    // Stops here on a wrong count, because the loop below indexes both lists by the same position.
    ASSERT_EQ(cart.items.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(cart.items[i].product_id, c.lines[i].product_id) << i;
      EXPECT_EQ(cart.items[i].quantity, c.lines[i].quantity) << i;
      EXPECT_EQ(cart.items[i].modifiers.size(), c.lines[i].modifiers) << i;
      EXPECT_EQ(cart.items[i].addons.size(), c.lines[i].addons) << i;
    }
  }
}

TEST(CartServiceAdd, NewLineCopiesTheProductAndKeepsTotals) {
  CartService s;
  domain::Product cono = MakeProduct("cono", "Cono To Go Big", 250000);
  // The add-on's own quantity of 2 applies to each unit of the line, so two units carry four
  // portions of cream.
  Cart cart = Must(s.AddItem("k", cono, 2, {Leche()}, {Crema(2)}, "sin azúcar"));
  ASSERT_EQ(cart.items.size(), 1u);
  const checkout::CartItem& line = cart.items[0];
  EXPECT_EQ(line.product_name, "Cono To Go Big");
  EXPECT_EQ(line.sku, "SKU-cono");
  EXPECT_EQ(line.barcode, "780cono");
  EXPECT_EQ(line.category_id, "cat-cono");
  EXPECT_EQ(line.unit_price, Amount(250000));
  EXPECT_EQ(line.tax_rate, 1900);
  EXPECT_EQ(line.notes, "sin azúcar");
  EXPECT_FALSE(line.is_composite);
  EXPECT_EQ(line.base_bar_units, 9);  // default for the name
  // (250000 + 30000 + 2 × 20000) × 2
  EXPECT_EQ(cart.subtotal, Amount(640000));
  EXPECT_EQ(cart.total, Amount(640000));
  // The product has a tax rate and the line keeps it, yet the cart's tax total stays at zero.
  EXPECT_EQ(cart.tax_total, Amount(0));

  cono.base_bar_units = 4;  // the product's own figure wins
  // The first line has a modifier, so this plain add appends a new line and back() is the one
  // built with the changed product.
  cart = Must(s.AddItem("k", cono, 1, {}, {}, ""));
  EXPECT_EQ(cart.items.back().base_bar_units, 4);
}

// One weighed or factored add with the unit price and the note it must leave on the line.
struct PricedCase {
  std::string name;
  std::function<pos::Result<Cart>(CartService&)> add;
  int64_t unit_price;
  std::string notes;
};

TEST(CartServiceAdd, WeighedAndFactoredLinesArePricedInWholePesos) {
  const domain::Product kilo = MakeProduct("q", "Queso", 120000);    // $1.200 a kilogram
  const domain::Product odd = MakeProduct("o", "Aceitunas", 99000);  // $990 a kilogram
  const domain::Product cheap = MakeProduct("c", "Hielo", 10000);    // $100 a kilogram
  // The weight or factor is folded into the unit price. For example, 1250 units at 1000 to the
  // kilogram of a product at 120000 give 1.25 × 120000 = 150000. The note is what still tells the
  // cashier the weight or factor and the price it was applied to.
  const std::vector<PricedCase> cases = {
      {"1.25 kg at $1.200",
       [&](CartService& s) { return s.AddWeightedItem("k", kilo, 1250, 1000); }, 150000,
       "Peso: 1.250 kg @ $1.200/kg"},
      {"329.67 pesos round to 330",
       [&](CartService& s) { return s.AddWeightedItem("k", odd, 333, 1000); }, 33000,
       "Peso: 0.333 kg @ $990/kg"},
      {"zero units per kilogram count as 1000",
       [&](CartService& s) { return s.AddWeightedItem("k", kilo, 1250, 0); }, 150000,
       "Peso: 1.250 kg @ $1.200/kg"},
      {"negative units per kilogram count as 1000",
       [&](CartService& s) { return s.AddWeightedItem("k", kilo, 500, -5); }, 60000,
       "Peso: 0.500 kg @ $1.200/kg"},
      {"a scale counting tenths of a gram",
       [&](CartService& s) { return s.AddWeightedItem("k", kilo, 12500, 10000); }, 150000,
       "Peso: 1.250 kg @ $1.200/kg"},
      {"half a peso rounds away from zero",  // $100 a kilogram × 5 g = 0.5 pesos
       [&](CartService& s) { return s.AddWeightedItem("k", cheap, 5, 1000); }, 100,
       "Peso: 0.005 kg @ $100/kg"},
      {"factor 1.5 of $2.500",
       [&](CartService& s) { return s.AddFactoredItem("k", kilo, 1.5, Amount(250000)); }, 375000,
       "Cantidad: 1.5 × $2.500"},
      {"factor 0 counts as 1, 5.49 pesos round to 5",
       [&](CartService& s) { return s.AddFactoredItem("k", kilo, 0, Amount(549)); }, 500,
       "Cantidad: 1 × $5"},
      {"5.50 pesos round to 6",
       [&](CartService& s) { return s.AddFactoredItem("k", kilo, 1, Amount(550)); }, 600,
       "Cantidad: 1 × $6"},
      {"negative factor counts as 1",
       [&](CartService& s) { return s.AddFactoredItem("k", kilo, -2, Amount(100000)); }, 100000,
       "Cantidad: 1 × $1.000"},
      {"whole factor written without decimals",
       [&](CartService& s) { return s.AddFactoredItem("k", kilo, 2, Amount(100000)); }, 200000,
       "Cantidad: 2 × $1.000"},
      {"tiny factor written without exponent",
       [&](CartService& s) { return s.AddFactoredItem("k", kilo, 0.00001, Amount(100000000)); },
       1000, "Cantidad: 0.00001 × $1.000.000"},
      // The edges of a peso: the fraction of a hundredth never carries a price across a half.
      {"1.495 pesos round to 1",  // $299 a kilogram × 5 g
       [&](CartService& s) {
         // 29900 × 5 / 1000 is 149.5 hundredths. Rounding that to 150 first and then to pesos
         // would give 200; the price must be 100.
         return s.AddWeightedItem("k", MakeProduct("h", "Hielo", 29900), 5, 1000);
       },
       100, "Peso: 0.005 kg @ $299/kg"},
      {"a factor just short of a half peso",  // 1.005 as a double is 1.00499…
       [&](CartService& s) { return s.AddFactoredItem("k", kilo, 1.005, Amount(10000)); }, 10000,
       "Cantidad: 1.005 × $100"},
      {"half of $3 rounds to $2",
       [&](CartService& s) { return s.AddFactoredItem("k", kilo, 0.5, Amount(300)); }, 200,
       "Cantidad: 0.5 × $3"},
      {"the base charged first: half of $5,50 is half of $6",
       [&](CartService& s) { return s.AddFactoredItem("k", kilo, 0.5, Amount(550)); }, 300,
       "Cantidad: 0.5 × $6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CartService s;
    Cart cart = Must(c.add(s));
    ASSERT_EQ(cart.items.size(), 1u);
    EXPECT_EQ(cart.items[0].unit_price, Amount(c.unit_price));
    // The weight or factor must not also show up as a quantity, or the subtotal would count it
    // twice.
    EXPECT_EQ(cart.items[0].quantity, 1);
    EXPECT_EQ(cart.items[0].notes, c.notes);
    EXPECT_EQ(cart.subtotal, Amount(c.unit_price));
  }
}

// A base priced by bars: the base as charged times half the half-bar units (one bar without
// any), in whole pesos, halves away from zero; nothing past the range of an amount.
TEST(LineFactory, BasesPricedByBarsAreWholePesos) {
  // half_bars counts half bars, so 2 is one full bar. An empty price means the result must be
  // refused.
  struct Case {
    int64_t base;
    int64_t half_bars;
    std::optional<int64_t> price;
  };
  // The base is rounded before it is multiplied. 99950 becomes 100000, and three half bars make
  // 150000; multiplying first would give 149925 and round to 149900. The last two cases leave the
  // 64-bit range: INT64_MAX / 2 by four bars, and 100 by half of INT64_MAX.
  const Case cases[] = {
      {250000, 0, 250000},
      {250000, -3, 250000},
      {250000, 3, 375000},
      {250100, 1, 125100},  // 1.250,5 pesos round up
      {99950, 3, 150000},   // $999,50 is charged as $1.000
      {-250100, 1, -125100},
      {INT64_MAX / 2, 8, std::nullopt},
      {100, INT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.base) + " × " + std::to_string(c.half_bars));
    auto got = PriceByBars(Amount(c.base), c.half_bars);
    // Both must agree on having a price before either is read; the test on got then covers the
    // expected value too.
    ASSERT_EQ(got.has_value(), c.price.has_value());
    if (got) {
      EXPECT_EQ(*got, Amount(*c.price));
    }
  }
}

// One add with three figures to compare: the line's own price, the price of a unit with everything
// on it, and the cart's subtotal.
struct ChargedCase {
  std::string name;
  std::function<pos::Result<Cart>(CartService&)> add;
  int64_t unit_price;
  int64_t effective_price;  // one unit with its modifiers, add-ons and components
  int64_t subtotal;
};

// A price with cents (stored as the catalogue holds it) is charged in whole pesos, hundredths
// rounded half away from zero, wherever it enters a line: so every line total, and the subtotal
// made of them, is whole.
TEST(CartServiceAdd, PricesWithCentsAreChargedInWholePesos) {
  const domain::Product cents = MakeProduct("p", "Paleta", 99550);     // $995,50
  const domain::Product below = MakeProduct("b", "Barquillo", 99549);  // $995,49
  const domain::Product tiny = MakeProduct("t", "Bombón", 50);         // $0,50
  const domain::Product cup = MakeProduct("v", "Vaso Grande", 250049);
  const domain::Product flavour = MakeProduct("f", "Crema", 50050);  // $500,50
  // Rounds away from zero to -100. On a product charged at 99500 that leaves 99400 a unit.
  const checkout::CartItemModifier less{"g", "o", "Sin azúcar", Amount(-50)};
  const checkout::CartItemModifier more{"g", "o", "Doble", Amount(10025)};
  const checkout::CartItemAddon sauce{"a", "Salsa", Amount(20050), 2};
  // Opens a composite and adds delta portions of one flavour to it. The composite is not
  // confirmed, so the totals must already be right while it is being put together.
  auto composite = [&](CartService& s, int64_t delta) {
    Must(s.StartComposite("k", cup));
    return s.AdjustCompositeChildQty("k", flavour, "base", delta, "", 0);
  };
  // Each part is rounded before it is multiplied or added. Three portions at 50050 are 3 × 50100 =
  // 150300, which with the cup's 250000 makes 400300. Rounding only the sum would give a different
  // figure.
  const std::vector<ChargedCase> cases = {
      {"995,50 rounds up, twice",
       [&](CartService& s) { return s.AddItem("k", cents, 2, {}, {}, ""); }, 99600, 99600, 199200},
      {"995,49 rounds down", [&](CartService& s) { return s.AddItem("k", below, 1, {}, {}, ""); },
       99500, 99500, 99500},
      {"half a peso is one peso",
       [&](CartService& s) { return s.AddItem("k", tiny, 3, {}, {}, ""); }, 100, 100, 300},
      {"a negative half peso is minus one",
       [&](CartService& s) { return s.AddItem("k", below, 1, {less}, {}, ""); }, 99500, 99400,
       99400},
      {"modifier and add-ons with cents",  // 996 + 100 + 2 × 201
       [&](CartService& s) { return s.AddItem("k", cents, 1, {more}, {sauce}, ""); }, 99600, 149800,
       149800},
      {"components with cents",  // 2.500 + 3 × 501
       [&](CartService& s) { return composite(s, 3); }, 250000, 400300, 400300},
      {"3 kg at a price with cents: 3 × $996, not 2.986,50",
       [&](CartService& s) { return s.AddWeightedItem("k", cents, 3000, 1000); }, 298800, 298800,
       298800},
      {"a factor of a base with cents: 2 × $996",
       [&](CartService& s) { return s.AddFactoredItem("k", cents, 2, Amount(99550)); }, 199200,
       199200, 199200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CartService s;
    Cart cart = Must(c.add(s));
    ASSERT_EQ(cart.items.size(), 1u);
    const checkout::CartItem& line = cart.items[0];
    EXPECT_EQ(line.unit_price, Amount(c.unit_price));
    // A price that cannot be computed turns into -1, which no case expects, so it shows up as a
    // mismatch.
    EXPECT_EQ(line.EffectivePrice().value_or(Amount(-1)), Amount(c.effective_price));
    EXPECT_EQ(cart.subtotal, Amount(c.subtotal));
    // The rounded figures must be stored on the line itself, so that whoever adds up its parts
    // later reaches the same total.
    for (const auto& m : line.modifiers) EXPECT_EQ(m.price_adjustment.Value() % 100, 0);
    for (const auto& a : line.addons) EXPECT_EQ(a.price.Value() % 100, 0);
    for (const auto& ch : line.children) EXPECT_EQ(ch.price.Value() % 100, 0);
  }
}

TEST(CartServiceArithmetic, OverflowIsRefusedAndLeavesTheCartAsItWas) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // All the operations below run on this one cart, so a refused operation that left something
  // behind would also disturb the checks after it.
  CartService s;
  Must(s.AddItem("k", kCafe, 1, {}, {}, ""));
  const Cart before = s.GetCart("k");

  const domain::Product huge = MakeProduct("huge", "Caro", kMax / 2);
  // Each entry breaks the arithmetic at another point. Merging kMax into a quantity of 1 overflows
  // the sum, and a discount of the lowest 64-bit value overflows when subtracted. NaN compares
  // false with every number, so the rule that a factor of zero or less counts as 1 does not catch
  // it; it has to be refused separately.
  std::vector<std::pair<std::string, std::function<pos::Result<Cart>()>>> ops = {
      {"quantity times price", [&] { return s.AddItem("k", kCafe, kMax / 100, {}, {}, ""); }},
      {"merge of quantities", [&] { return s.AddItem("k", kCafe, kMax, {}, {}, ""); }},
      {"quantity update", [&] { return s.UpdateQuantity("k", 0, kMax); }},
      {"sum of lines", [&] { return s.AddItem("k", huge, 3, {}, {}, ""); }},
      {"weighed price", [&] { return s.AddWeightedItem("k", huge, kMax, 1); }},
      {"factored price", [&] { return s.AddFactoredItem("k", kCafe, 1e300, Amount(100)); }},
      {"factor that is not a number",
       [&] { return s.AddFactoredItem("k", kCafe, std::nan(""), Amount(100)); }},
      {"discount",
       [&] { return s.ApplyDiscount("k", Amount(std::numeric_limits<int64_t>::min())); }},
  };
  for (auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    auto r = op();
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().Message().empty());
    Cart after = s.GetCart("k");
    ASSERT_EQ(after.items.size(), before.items.size());
    EXPECT_EQ(after.items[0].quantity, before.items[0].quantity);
    EXPECT_EQ(after.subtotal, before.subtotal);
    EXPECT_EQ(after.discount, before.discount);
  }
  // A failed first add creates no cart either.
  ASSERT_FALSE(s.AddItem("fresh", kCafe, kMax, {}, {}, "").has_value());
  // A discount takes hold only on a cart that exists. Had the failed add left an empty cart
  // behind, this amount would be stored and the check below would find it.
  s.ApplyDiscount("fresh", Amount(1));
  EXPECT_TRUE(s.GetCart("fresh").items.empty());
  EXPECT_EQ(s.GetCart("fresh").discount, Amount(0));
}

TEST(CartServiceLines, RemoveUpdateAndDuplicate) {
  CartService s;
  Must(s.AddItem("k", kCafe, 1, {Leche()}, {Crema()}, ""));  // 200000
  Must(s.AddItem("k", kTe, 2, {}, {}, ""));                  // 200000
  // The subtotal is computed again on each change: 200000 for the café plus 3 × 100000.
  Cart cart = Must(s.UpdateQuantity("k", 1, 3));
  EXPECT_EQ(cart.items[1].quantity, 3);
  EXPECT_EQ(cart.subtotal, Amount(500000));

  // With two lines, 2 is the first index past the end. An index without a line is not an error:
  // the call succeeds and returns the cart unchanged. The update passes 0, which would remove a
  // line if the index were valid.
  for (int64_t bad : {-1, 2, 100}) {
    cart = Must(s.RemoveItem("k", bad));
    EXPECT_EQ(cart.items.size(), 2u) << bad;
    cart = Must(s.UpdateQuantity("k", bad, 0));
    EXPECT_EQ(cart.items.size(), 2u) << bad;
    cart = Must(s.DuplicateItem("k", bad));
    EXPECT_EQ(cart.items.size(), 2u) << bad;
  }

  // A duplicate is a deep copy: changing it leaves the original alone.
  cart = Must(s.DuplicateItem("k", 0));
  ASSERT_EQ(cart.items.size(), 3u);
  EXPECT_EQ(cart.items[2].addons.size(), 1u);
  EXPECT_EQ(cart.subtotal, Amount(700000));
  // The copy sits at the end, index 2, behind the tea.
  Must(s.UpdateQuantity("k", 2, 5));
  cart = s.GetCart("k");
  EXPECT_EQ(cart.items[0].quantity, 1);
  EXPECT_EQ(cart.items[2].quantity, 5);

  cart = Must(s.UpdateQuantity("k", 0, 0));  // removes
  ASSERT_EQ(cart.items.size(), 2u);
  EXPECT_EQ(cart.items[0].product_id, "te");
  // Removing a line moves the later ones down, so index 0 is now the tea. What remains is the
  // duplicate: 5 × 200000 = 1000000.
  cart = Must(s.RemoveItem("k", 0));
  ASSERT_EQ(cart.items.size(), 1u);
  EXPECT_EQ(cart.subtotal, Amount(1000000));
}

TEST(CartServiceCart, KeysWithoutCartAreNotCreatedByReadsAndIndexOperations) {
  CartService s;
  EXPECT_TRUE(Must(s.RemoveItem("none", 0)).items.empty());
  EXPECT_TRUE(Must(s.UpdateQuantity("none", 0, 1)).items.empty());
  // The call succeeds but has no effect, and the cart it returns shows no discount either.
  Cart cart = Must(s.ApplyDiscount("none", Amount(5000)));
  EXPECT_EQ(cart.discount, Amount(0));
  EXPECT_EQ(s.GetCart("none").discount, Amount(0));  // nothing was stored
  EXPECT_FALSE(Must(s.CancelComposite("none")).composite_ctx.has_value());

  // The header-only operations create it.
  cart = Must(s.SetCustomer("new", "c1", "Ana"));
  EXPECT_EQ(cart.customer_id, "c1");
  EXPECT_EQ(s.GetCart("new").customer_name, "Ana");
  // Changes the name alone; the customer id set before stays.
  Must(s.SetCustomerName("new", "Ana María"));
  Must(s.SetPromoCode("new", "VERANO"));
  cart = s.GetCart("new");
  EXPECT_EQ(cart.customer_name, "Ana María");
  EXPECT_EQ(cart.customer_id, "c1");
  EXPECT_EQ(cart.promo_code, "VERANO");
  // An empty code is the way to take the code off again.
  EXPECT_EQ(Must(s.SetPromoCode("new", "")).promo_code, "");

  s.ClearCart("new");
  EXPECT_TRUE(s.GetCart("new").customer_id.empty());
  s.ClearCart("never-there");  // no effect, no failure
}

TEST(CartServiceCart, ManualPromotionsToggle) {
  CartService s;
  // An empty id is ignored and does not enter the list.
  EXPECT_TRUE(Must(s.ToggleManualPromo("k", "")).manual_promo_ids.empty());
  Must(s.ToggleManualPromo("k", "p1"));
  Must(s.ToggleManualPromo("k", "p2"));
  EXPECT_EQ(Must(s.ToggleManualPromo("k", "p3")).manual_promo_ids,
            (std::vector<std::string>{"p1", "p2", "p3"}));
  // Toggling an id that is present removes it and keeps the others in order. Toggling it again
  // appends it, so p2 comes back at the end and not in its old place.
  EXPECT_EQ(Must(s.ToggleManualPromo("k", "p2")).manual_promo_ids,
            (std::vector<std::string>{"p1", "p3"}));
  EXPECT_EQ(Must(s.ToggleManualPromo("k", "p2")).manual_promo_ids,
            (std::vector<std::string>{"p1", "p3", "p2"}));
}

TEST(CartServiceCart, DiscountBeyondSubtotalKeepsTotalAtZero) {
  CartService s;
  Must(s.AddItem("k", kCafe, 2, {}, {}, ""));  // 300000
  Cart cart = Must(s.ApplyDiscount("k", Amount(100000)));
  EXPECT_EQ(cart.total, Amount(200000));
  // The discount is stored in full although it exceeds the subtotal; only the total stops at zero.
  // A later change to the lines can therefore bring it back into play.
  cart = Must(s.ApplyDiscount("k", Amount(400000)));
  EXPECT_EQ(cart.discount, Amount(400000));
  EXPECT_EQ(cart.total, Amount(0));
  cart = Must(s.UpdateQuantity("k", 0, 1));  // subtotal 150000, discount kept
  EXPECT_EQ(cart.discount, Amount(400000));
  EXPECT_EQ(cart.total, Amount(0));
  // The café and five teas make 150000 + 500000 = 650000, and the stored 400000 now leaves 250000.
  cart = Must(s.AddItem("k", kTe, 5, {}, {}, ""));  // subtotal 650000
  EXPECT_EQ(cart.total, Amount(250000));
  cart = Must(s.ApplyDiscount("k", Amount(0)));
  EXPECT_EQ(cart.total, Amount(650000));
}

// The one discount has one source, the last one given, and remembers which it is; the checkout
// snapshot carries that along.
TEST(CartServiceCart, TheDiscountHasOneSourceTheLastOneGiven) {
  using pos::checkout::DiscountOrigin;
  CartService s;
  Must(s.AddItem("k", kCafe, 2, {}, {}, ""));
  EXPECT_EQ(s.GetCart("k").discount_origin, DiscountOrigin::kNone);
  Cart cart = Must(s.ApplyPromoCode("k", "VERANO", Amount(45000)));
  EXPECT_EQ(cart.promo_code, "VERANO");
  EXPECT_EQ(cart.discount, Amount(45000));
  EXPECT_EQ(cart.total, Amount(255000));
  EXPECT_EQ(cart.discount_origin, DiscountOrigin::kPromoCode);
  // The snapshot is a separate structure, so the origin has to be copied into it explicitly.
  EXPECT_EQ(pos::service::SnapshotCart(cart).discount_origin, DiscountOrigin::kPromoCode);

  // A manual amount replaces the code, which leaves the cart.
  cart = Must(s.ApplyDiscount("k", Amount(10000)));
  EXPECT_EQ(cart.promo_code, "");
  EXPECT_EQ(cart.discount_origin, DiscountOrigin::kManual);
  // Changing a line recomputes the totals, which must not reset where the discount came from.
  cart = Must(s.UpdateQuantity("k", 0, 3));
  EXPECT_EQ(cart.discount_origin, DiscountOrigin::kManual);
  EXPECT_EQ(pos::service::SnapshotCart(cart).discount_origin, DiscountOrigin::kManual);

  // The code replaces the manual amount in its turn.
  cart = Must(s.ApplyPromoCode("k", "VERANO", Amount(67500)));
  EXPECT_EQ(cart.discount, Amount(67500));
  EXPECT_EQ(cart.discount_origin, DiscountOrigin::kPromoCode);

  // Removing the discount leaves none: no amount, no code.
  cart = Must(s.ApplyDiscount("k", Amount(0)));
  EXPECT_EQ(cart.discount, Amount(0));
  EXPECT_EQ(cart.promo_code, "");
  EXPECT_EQ(cart.discount_origin, DiscountOrigin::kNone);
  EXPECT_EQ(cart.total, cart.subtotal);

  // A manual discount needs a cart; a code typed before any line creates the one that holds it.
  EXPECT_EQ(Must(s.ApplyDiscount("none", Amount(500))).discount, Amount(0));
  // Version 0 stands for a key without a stored cart; the cart created below has another version.
  EXPECT_EQ(s.GetCart("none").version, 0u);
  // A code worth nothing yet still counts as the source of the discount, so the origin does not
  // depend on the amount.
  cart = Must(s.ApplyPromoCode("first", "VERANO", Amount(0)));
  EXPECT_EQ(cart.promo_code, "VERANO");
  EXPECT_EQ(cart.discount_origin, DiscountOrigin::kPromoCode);
  EXPECT_TRUE(cart.items.empty());
  EXPECT_NE(cart.version, 0u);
  EXPECT_EQ(s.GetCart("first").promo_code, "VERANO");
}

TEST(CartServiceCart, CallersGetCopies) {
  CartService s;
  Cart mine = Must(s.AddItem("k", kCafe, 1, {}, {Crema()}, ""));
  // These edits reach into the line and its add-on list as well as the cart's own fields, so a
  // copy that shared its lists with the stored cart would be noticed.
  mine.items[0].quantity = 99;
  mine.items[0].addons.clear();
  mine.discount = Amount(1);
  Cart stored = s.GetCart("k");
  EXPECT_EQ(stored.items[0].quantity, 1);
  EXPECT_EQ(stored.items[0].addons.size(), 1u);
  EXPECT_EQ(stored.discount, Amount(0));
}

TEST(CartServiceCheckout, OneCheckoutPerCartAtATime) {
  CartService s;
  // The mark belongs to the key and needs no cart: nothing was added under "default". Whoever gets
  // true must call EndCheckout, or further checkouts of that key are refused.
  ASSERT_TRUE(s.TryBeginCheckout("default"));
  EXPECT_FALSE(s.TryBeginCheckout("default"));
  EXPECT_TRUE(s.TryBeginCheckout("other"));  // another cart is independent
  s.EndCheckout("default");
  {
    // The guard tries to take the mark when it is built and gives it back at the end of its scope.
    // Held tells whether it got it, and the caller must ask before charging.
    CheckoutGuard first(s, "default");
    EXPECT_TRUE(first.Held());
    CheckoutGuard second(s, "default");
    EXPECT_FALSE(second.Held());
    // The refused guard must not release the running checkout when it goes away.
  }
  {
    CheckoutGuard again(s, "default");
    EXPECT_TRUE(again.Held());  // released by the first guard only
    CheckoutGuard nested(s, "default");
    EXPECT_FALSE(nested.Held());
  }
  // Taken directly once more to show that the guards above left the key free.
  EXPECT_TRUE(s.TryBeginCheckout("default"));
}

// While a cart is being charged nothing may change it: a line added then would be thrown away
// by the clear that follows the sale.
TEST(CartServiceCheckout, EveryChangeIsRefusedWhileTheCartIsBeingCharged) {
  const domain::Product copa = MakeProduct("copa", "Copa", 300000);
  // One way of changing the cart, reduced to success or failure so that all of them fit one table.
  struct Case {
    const char* name;
    std::function<Status(CartService&)> change;
  };
  // Drops the cart and keeps the error, because the test below asks for its exact kind.
  auto status = [](const pos::Result<Cart>& r) -> Status {
    if (!r) return std::unexpected(r.error());
    return Ok();
  };
  // Some of these have nothing to act on, such as confirming a composite when none is open. While
  // the cart is locked they must still report the checkout, and after it they must succeed, so the
  // lock has to be tested before anything else. A new operation that changes a cart belongs in
  // this list.
  const std::vector<Case> cases = {
      {"add", [&](CartService& s) { return status(s.AddItem("default", kTe, 1, {}, {}, "")); }},
      {"add weighed",
       [&](CartService& s) { return status(s.AddWeightedItem("default", kQueso, 500, 1000)); }},
      {"add factored",
       [&](CartService& s) {
         return status(s.AddFactoredItem("default", kTe, 2, Amount(100000)));
       }},
      {"remove", [&](CartService& s) { return status(s.RemoveItem("default", 0)); }},
      {"update", [&](CartService& s) { return status(s.UpdateQuantity("default", 0, 9)); }},
      {"duplicate", [&](CartService& s) { return status(s.DuplicateItem("default", 0)); }},
      {"discount", [&](CartService& s) { return status(s.ApplyDiscount("default", Amount(1))); }},
      {"customer", [&](CartService& s) { return status(s.SetCustomer("default", "c1", "Ana")); }},
      {"customer name", [&](CartService& s) { return status(s.SetCustomerName("default", "A")); }},
      {"promo code", [&](CartService& s) { return status(s.SetPromoCode("default", "X")); }},
      {"manual promo", [&](CartService& s) { return status(s.ToggleManualPromo("default", "p")); }},
      {"composite", [&](CartService& s) { return status(s.StartComposite("default", copa)); }},
      {"composite confirm", [&](CartService& s) { return status(s.ConfirmComposite("default")); }},
      {"composite cancel", [&](CartService& s) { return status(s.CancelComposite("default")); }},
      {"bars", [&](CartService& s) { return status(s.SetCompositeBaseBarUnits("default", 4)); }},
      {"addon", [&](CartService& s) { return status(s.RemoveCompositeAddon("default", 0, "x")); }},
      {"clear", [&](CartService& s) { return s.ClearCart("default"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CartService s;
    Must(s.AddItem("default", kCafe, 2, {}, {}, ""));
    // A second cart shows that the lock covers one key and not the whole service.
    Must(s.AddItem("other", kCafe, 1, {}, {}, ""));
    const Cart before = s.GetCart("default");
    {
      CheckoutGuard guard(s, "default");
      ASSERT_TRUE(guard.Held());
      Status st = c.change(s);
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().Is(ErrCheckoutInProgress()));
      EXPECT_EQ(st.error().Message(), "Ya hay un cobro en curso");
      // Reading stays possible during the checkout; it is changes that are refused.
      Cart now = s.GetCart("default");
      ASSERT_EQ(now.items.size(), 1u);
      EXPECT_EQ(now.items[0].quantity, 2);
      EXPECT_EQ(now.total, before.total);
      EXPECT_EQ(now.customer_id, "");
      // Another cart sells on.
      EXPECT_TRUE(s.AddItem("other", kTe, 1, {}, {}, "").has_value());
    }
    // A checkout that ends without a sale keeps the cart and unlocks it.
    EXPECT_EQ(s.GetCart("default").items.size(), 1u);
    // The same call now goes through, which shows that the lock was the sole reason for the
    // refusal.
    EXPECT_TRUE(c.change(s)) << "still locked after the checkout ended";
  }
}

TEST(CartServiceCheckout, ASoldCartIsClearedAndUnlockedAtOnce) {
  CartService s;
  Must(s.AddItem("default", kCafe, 2, {}, {}, ""));
  Must(s.AddItem("other", kTe, 1, {}, {}, ""));
  {
    CheckoutGuard guard(s, "default");
    ASSERT_TRUE(guard.Held());
    // Clears the cart and gives up the mark in one step, without waiting for the guard's scope to
    // end. A separate ClearCart would be refused while the mark is held.
    guard.Sold();
    EXPECT_FALSE(guard.Held());
    EXPECT_TRUE(s.GetCart("default").items.empty());
    // The next customer's first line goes into a fresh cart right away.
    EXPECT_EQ(Must(s.AddItem("default", kTe, 1, {}, {}, "")).items.size(), 1u);
    // The first guard object still exists here, but it no longer holds the mark, so the next
    // checkout can begin.
    CheckoutGuard next(s, "default");
    EXPECT_TRUE(next.Held());
  }
  EXPECT_EQ(s.GetCart("other").items.size(), 1u);  // only the sold cart went away
}

// No line above 100.000 units and no cart above $1.000.000.000: past them a figure is a slip
// or forged input, and it would otherwise reach the shift's totals.
TEST(CartServiceCeilings, QuantitiesAndSubtotalStayBelowTheSaleCeilings) {
  const std::string too_many =
      "La cantidad de \"Té\" supera el máximo de 100.000 unidades por línea";
  const std::string too_much = "El total de la venta supera el máximo de $1.000.000.000";
  CartService s;
  // The ceiling itself is allowed. At $1.000 a unit this line comes to $100.000.000, well below
  // the ceiling on the sale, so the unit limit is what the next add meets.
  EXPECT_EQ(Must(s.AddItem("k", kTe, 100000, {}, {}, "")).items[0].quantity, 100000);
  // The limit applies to the merged quantity, 100000 + 1, and not to the one unit being added.
  auto more = s.AddItem("k", kTe, 1, {}, {}, "");  // merges into the full line
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().Message(), too_many);
  auto update = s.UpdateQuantity("k", 0, 100001);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().Message(), too_many);
  EXPECT_EQ(s.GetCart("k").items[0].quantity, 100000);  // left as it was
  Must(s.UpdateQuantity("k", 0, 99999));

  // $10.000 × 100.000 units is the ceiling exactly.
  const domain::Product mil = MakeProduct("mil", "Mil", Amount::FromPesos(10000).Value());
  CartService big;
  Must(big.AddItem("k", mil, 100000, {}, {}, ""));  // $1.000.000.000
  EXPECT_EQ(big.GetCart("k").subtotal, Amount::FromPesos(1000000000));
  // Three ways past the full cart: a new plain line, a copy of the full line, and a line with a
  // modifier. The lambdas have different types, so each is wrapped in std::function to share one
  // list.
  for (auto attempt :
       {std::function<pos::Result<Cart>()>([&] { return big.AddItem("k", kTe, 1, {}, {}, ""); }),
        std::function<pos::Result<Cart>()>([&] { return big.DuplicateItem("k", 0); }),
        std::function<pos::Result<Cart>()>(
            [&] { return big.AddItem("k", kCafe, 1, {Leche()}, {}, ""); })}) {
    auto r = attempt();
    ASSERT_FALSE(r);
    // The units of these lines are within their own limit, so the message must name the total.
    EXPECT_EQ(r.error().Message(), too_much);
  }
  EXPECT_EQ(big.GetCart("k").items.size(), 1u);
  EXPECT_EQ(big.GetCart("k").subtotal, Amount::FromPesos(1000000000));
}

}  // namespace
}  // namespace pos::service

namespace pos::service {
namespace {

// Lines a bulk change takes out are kept for the screen that showed them (until the cart's own
// next change) and for the panel that has not said them yet (until one says them).
TEST(CartRemovals, AreKeptForThePaymentAndSaidOnceByAPanel) {
  CartService carts;
  Must(carts.AddItem("default", kCafe, 1, {}, {}, ""));
  const Cart before = Must(carts.AddItem("default", kTe, 2, {}, {}, ""));
  // The function answers whether a product still exists; lines for which it says no are dropped.
  // The result is 1 although the line held two units.
  EXPECT_EQ(carts.DropLinesOfMissingProducts([](const std::string& id) { return id != "te"; }), 1);
  Cart after = carts.GetCart("default");
  EXPECT_EQ(after.version, before.version + 1);
  ASSERT_EQ(after.removed_from.size(), 1u);
  // The removal is filed under the version the cart had before it, which is the one an older
  // screen still shows.
  EXPECT_EQ(after.removed_from[0].version, before.version);
  EXPECT_EQ(after.removed_from[0].names, std::vector<std::string>{"Té"});
  EXPECT_EQ(after.total, Amount(150000));

  // The cart's own change forgets what the payment from the older screen needed, not what no
  // panel has said yet.
  after = Must(carts.AddItem("default", kQueso, 1, {}, {}, ""));
  EXPECT_TRUE(after.removed_from.empty());
  EXPECT_EQ(after.unsaid_removals, std::vector<std::string>{"Té"});
  // Taking the names also empties the list, so a second panel does not announce the same removal
  // again.
  EXPECT_EQ(carts.TakeUnsaidRemovals("default"), std::vector<std::string>{"Té"});
  EXPECT_TRUE(carts.TakeUnsaidRemovals("default").empty());
}

// A price noted as shown is found by method, version and the total in whole pesos, while the
// cart is at that version or a few changes past it (a screen still showing it pays from it);
// only the current version's prices are noted.
TEST(CartShownPrices, AreFoundForTheLastVersionsOnly) {
  CartService carts;
  const Cart cart = Must(carts.AddItem("default", kCafe, 1, {}, {}, ""));
  // 5% of 150000 is 7500, which leaves 142500. The lookup below asks in whole pesos, so it passes
  // 1425.
  CartPrice debit{cart.version, Amount(142500), {{"d", "5% Débito", Amount(7500)}}};
  carts.NoteShownPrice("default", "debit", debit);
  carts.NoteShownPrice("default", "", CartPrice{cart.version, Amount(150000), {}});
  // Names a version that is not the current one and must be ignored. Had it been stored under the
  // current version, the lookup of 1500 by debit would find it.
  carts.NoteShownPrice("default", "debit", CartPrice{cart.version - 1, Amount(150000), {}});

  auto found = carts.ShownPrice("default", "debit", cart.version, 1425);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->promotions.size(), 1u);
  EXPECT_FALSE(carts.ShownPrice("default", "debit", cart.version, 1500));  // another version's
  EXPECT_FALSE(carts.ShownPrice("default", "credit", cart.version, 1425));
  EXPECT_TRUE(carts.ShownPrice("default", "", cart.version, 1500));

  const Cart changed = Must(carts.AddItem("default", kTe, 1, {}, {}, ""));
  // A price does not move along with the cart: the new version has none until one is noted for it.
  EXPECT_FALSE(carts.ShownPrice("default", "debit", changed.version, 1425));
  carts.NoteShownPrice("default", "debit", CartPrice{changed.version, Amount(237500), {}});
  EXPECT_TRUE(carts.ShownPrice("default", "debit", cart.version, 1425));
  EXPECT_TRUE(carts.ShownPrice("default", "debit", changed.version, 2375));
  // The cart has moved on, so this older version can no longer receive a price, although the one
  // noted for it in time is still found.
  carts.NoteShownPrice("default", "debit", CartPrice{cart.version, Amount(100000), {}});
  EXPECT_FALSE(carts.ShownPrice("default", "debit", cart.version, 1000));  // not current

  // Eight changes later, the first price is forgotten; the last ones stay.
  Cart last = changed;
  for (int i = 0; i < 8; ++i) {
    last = Must(carts.AddItem("default", kTe, 1, {}, {}, ""));
    // Gives each version its own total of i pesos, so a hit shows which version was found. The
    // amounts have nothing to do with the cart's real total.
    carts.NoteShownPrice("default", "debit", CartPrice{last.version, Amount(100 * i), {}});
  }
  EXPECT_FALSE(carts.ShownPrice("default", "debit", cart.version, 1425));
  // Each change adds one to the version. After eight of them, changed lies eight behind the last
  // version and is gone, while the price noted in the first round lies seven behind and is still
  // found, with a total of 0.
  EXPECT_FALSE(carts.ShownPrice("default", "debit", changed.version, 2375));
  EXPECT_TRUE(carts.ShownPrice("default", "debit", last.version, 7));
  EXPECT_TRUE(carts.ShownPrice("default", "debit", last.version - 7, 0));
}

}  // namespace
}  // namespace pos::service
