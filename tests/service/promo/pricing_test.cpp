// The three pricing steps of a checkout, alone and in their order: the subtotal and discount
// clamp, the promo code on top of the manual discount, then the automatic promotions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "core/checkout/line_math.h"
#include "domain/cart_discount.h"
#include "domain/fakes/customer_repository.h"
#include "service/promo/pricing.h"
#include "service/promo/pricing_pipeline.h"
#include "service/promo/promo_fixtures.h"

namespace {

using pos::Time;
using pos::checkout::Cart;
using pos::checkout::CartItem;
using pos::checkout::Command;
using pos::domain::Promotion;
using pos::money::Amount;
using pos::service::AppliedDiscount;
using pos::service::AutoPromotionPricingExtension;
using pos::service::NormalizeCartPricing;
using pos::service::PromoCodePricingExtension;
using pos::service::PromotionEngine;
using promo_test::FakeEnginePromotions;
using promo_test::Promo;

// Amounts are whole hundredths of a peso: a price of 100000 is 1.000 pesos, and an amount is in
// whole pesos when its value divides by 100.
CartItem Item(std::string id, int64_t price, int64_t qty, std::string category = "") {
  CartItem item;
  item.product_id = id;
  item.product_name = "Producto " + id;
  item.unit_price = Amount(price);
  item.quantity = qty;
  item.category_id = std::move(category);
  return item;
}

// Fills in only the lines and the stored discount. The subtotal and total stay unset until the
// normalizing step works them out, and a test that cares who set the discount sets discount_origin
// itself. The cart is optional in a command, so it is created before its fields are written.
Command WithCart(std::vector<CartItem> items, int64_t discount = 0) {
  Command cmd;
  cmd.cart = Cart{};
  cmd.cart->items = std::move(items);
  cmd.cart->discount = Amount(discount);
  return cmd;
}

// The three amounts of a cart as plain integers, so that one comparison checks them together. The
// stream operator below lets a failed expectation print the numbers.
struct Totals {
  int64_t subtotal, discount, total;
  bool operator==(const Totals&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Totals& t) {
  return os << "{" << t.subtotal << ", " << t.discount << ", " << t.total << "}";
}
// Reads through the optional cart, so the command must hold one.
Totals Of(const Command& c) {
  return {c.cart->subtotal.Value(), c.cart->discount.Value(), c.cart->total.Value()};
}

using Applied = std::vector<std::pair<std::string, int64_t>>;
// Keeps the records in the order they were granted, so a comparison also checks that order. It
// leaves out the record ids and times, because the ids differ from one pricing to the next even
// when the amounts agree.
Applied PromotionsOf(const Command& c) {
  Applied out;
  for (const auto& p : c.promotions) out.emplace_back(p.promotion_id, p.discount_amount.Value());
  return out;
}

// Wires the three pricing steps to one engine over a fake store and a fixed clock. The test and
// the engine share the store, so promotions and failures set on it after construction count from
// the next pricing. Members are initialised in the order they are declared: the store must stay
// above the engine, and the engine above the steps that take it.
class PricingTest : public testing::Test {
 protected:
  void SetUp() override { promo_test::SetZone("America/Santiago"); }
  // Puts the zone back to UTC so that the shop's zone does not carry over to tests that run later
  // in the same process.
  void TearDown() override { promo_test::SetZone("UTC"); }

  const Time now = promo_test::LocalAt(2024, 6, 3, 12, 0);  // a Monday
  std::shared_ptr<FakeEnginePromotions> repo = std::make_shared<FakeEnginePromotions>();
  std::shared_ptr<PromotionEngine> engine = std::make_shared<PromotionEngine>(repo);
  NormalizeCartPricing normalize;
  // The clock is read through the fixture, so windows, weekdays and the creation time of records
  // do not depend on when the test runs.
  PromoCodePricingExtension code{engine, [this] { return now; }};
  AutoPromotionPricingExtension automatic{engine, [this] { return now; }};

  // Runs one step that is expected to succeed. A failure is recorded with its message, and an
  // empty command is returned in its place. The error is read only when there is no value, since
  // an expected result holds one or the other.
  Command Step(pos::checkout::PricingExtension& step, const Command& in) {
    auto out = step.Apply(in);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().Message());
    return out.value_or(Command{});
  }
  // The calls nest from the inside out: normalize, then the code, then the automatic promotions.
  // The code's percentage needs the subtotal and the clamped manual discount that normalizing
  // leaves, and the automatic step adds its discounts to what the code took.
  Command Price(const Command& in) { return Step(automatic, Step(code, Step(normalize, in))); }

  // Returns a reference into the vector so that a caller can set one more field in the same
  // statement. The next Add may move the vector's elements, so the reference must not be kept
  // beyond that.
  Promotion& Add(Promotion p) {
    repo->promotions.push_back(std::move(p));
    return repo->promotions.back();
  }
};

TEST_F(PricingTest, NormalizeRecomputesAndClamps) {
  // One unit costs 100000 plus 20000 for the modifier, 2 x 5000 for the add-on and 3 x 30000 for
  // the child, 220000 in all. Two units make 440000.
  CartItem composite = Item("cono", 100000, 2);
  composite.modifiers.push_back({"g", "o", "Grande", Amount(20000)});
  composite.addons.push_back({"x", "Salsa", Amount(5000), 2});
  composite.children.push_back({"h", "Chocolate", Amount(30000), "cat", "base", 3});
  struct Case {
    const char* name;
    Command in;
    Totals want;
  };
  // With no lines to add up, recomputing would give 0. The stored subtotal is set apart from the
  // lines to show that it is kept instead.
  Command no_items = WithCart({}, 0);
  no_items.cart->subtotal = Amount(70000);
  std::vector<Case> cases = {
      {"a negative discount becomes 0",
       WithCart({Item("a", 100000, 1)}, -500),
       {100000, 0, 100000}},
      {"a discount above the subtotal becomes the subtotal",
       WithCart({Item("a", 100000, 1)}, 250000),
       {100000, 100000, 0}},
      {"modifiers, add-ons and children count per unit",
       WithCart({composite}, 0),
       {2 * (100000 + 20000 + 10000 + 90000), 0, 440000}},
      {"a cart without items keeps its stored subtotal", no_items, {70000, 0, 70000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command out = Step(normalize, c.in);
    EXPECT_EQ(Of(out), c.want);
  }
  // A command without a cart is no error: it passes through and still has none.
  Command none;
  EXPECT_FALSE(Step(normalize, none).cart.has_value());

  // The unit price fits in 64 bits but three times it does not. The step must report the overflow
  // as an error and not return a wrapped total.
  Command huge = WithCart({Item("a", INT64_MAX / 2, 3)});
  auto failed = normalize.Apply(huge);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().Is(pos::checkout::ErrAmountOverflow()));
}

// The shop's usual Monday: a manual discount of 500 pesos, the code BIENVENIDA (10 % of what
// the manual discount leaves), 2x1 on product a and 5 % for debit on top.
TEST_F(PricingTest, StepsRunInOrderAndTheCodeAddsToAutomaticPromotions) {
  Promotion welcome = Promo("welcome", "promo_code", 10);
  welcome.promo_code = "BIENVENIDA";
  welcome.priority = 30;
  Add(welcome);
  // This promotion is not stackable and the debit one is, so both can apply. The higher priority
  // is weighed first, which is why debit sees what is left after the free unit.
  Promotion two_for_one = Promo("2x1", "buy_x_get_y", 100);
  two_for_one.buy_quantity = 1;
  two_for_one.get_quantity = 1;
  two_for_one.product_ids = "a";
  two_for_one.priority = 100;
  Add(two_for_one);
  Promotion debit = Promo("debit", "payment_method", 5);
  debit.payment_method = "debit";
  debit.stackable = true;
  debit.priority = 20;
  Add(debit);

  Command cmd = WithCart({Item("a", 100000, 2), Item("b", 300000, 1)}, 50000);
  // The blanks around the code must not keep it from being found.
  cmd.cart->promo_code = "  BIENVENIDA ";
  cmd.payments = {{"debit", Amount(285000), ""}};

  // The lines give 2 x 100000 + 300000 = 500000, and the manual 50000 leaves 450000. Normalizing
  // adds no promotion records.
  Command normalized = Step(normalize, cmd);
  EXPECT_EQ(Of(normalized), (Totals{500000, 50000, 450000}));
  EXPECT_TRUE(normalized.promotions.empty());

  // The code takes 10 % of the 450000 that is left, not of the subtotal: 45000. The discount grows
  // to 50000 + 45000 = 95000.
  Command coded = Step(code, normalized);
  EXPECT_EQ(Of(coded), (Totals{500000, 95000, 405000}));
  EXPECT_EQ(PromotionsOf(coded), (Applied{{"welcome", 45000}}));

  // The engine works on the full subtotal: 2x1 frees one unit of 1.000 pesos, and debit takes
  // 5 % of the 4.000 pesos it leaves.
  Command priced = Step(automatic, coded);
  // 95000 + 100000 + 20000 = 215000. The manual discount and the code lower neither automatic
  // amount.
  EXPECT_EQ(Of(priced), (Totals{500000, 215000, 285000}));
  EXPECT_EQ(PromotionsOf(priced), (Applied{{"welcome", 45000}, {"2x1", 100000}, {"debit", 20000}}));

  // Without the code the automatic promotions are the same and the customer pays more.
  cmd.cart->promo_code = "";
  // 50000 + 100000 + 20000 = 170000, which is 45000 less discount than with the code.
  EXPECT_EQ(Of(Price(cmd)), (Totals{500000, 170000, 330000}));

  // Every record is new, belongs to no sale or line yet and carries the pricing time.
  std::set<std::string> ids;
  for (const auto& p : priced.promotions) {
    ids.insert(p.id);
    EXPECT_EQ(p.id.size(), 36u);
    EXPECT_TRUE(p.sale_id.empty());
    EXPECT_TRUE(p.sale_item_id.empty());
    EXPECT_EQ(p.created_at, now);
  }
  // A set drops duplicates, so three entries mean that each of the three records has its own id.
  EXPECT_EQ(ids.size(), 3u);
}

// The second pricing starts from a cart whose discount already holds the promotions. It must find
// the manual part again, 77000 - 27000 - 20000 = 30000, or the granted amounts would count as
// manual and be granted once more on top.
TEST_F(PricingTest, PricingTwiceGivesTheSameAmounts) {
  Promotion welcome = Promo("welcome", "percentage", 10);
  welcome.promo_code = "HOLA";
  Add(welcome);
  Add(Promo("fixed", "fixed_amount", 20000)).stackable = true;
  Command cmd = WithCart({Item("a", 150000, 2)}, 30000);
  cmd.cart->promo_code = "HOLA";
  Command once = Price(cmd);
  Command twice = Price(once);
  EXPECT_EQ(Of(once), Of(twice));
  EXPECT_EQ(PromotionsOf(once), PromotionsOf(twice));
  // Listed once although it is also an automatic promotion.
  EXPECT_EQ(PromotionsOf(once), (Applied{{"welcome", 27000}, {"fixed", 20000}}));
  // The code takes 10 % of 300000 - 30000, which is 27000. With the manual 30000 and the fixed
  // 20000 the discount is 77000.
  EXPECT_EQ(Of(once), (Totals{300000, 77000, 223000}));
  // The records are built anew on each pricing and not carried over, so only their ids differ.
  EXPECT_NE(once.promotions[0].id, twice.promotions[0].id);
}

// A code that is unknown, blank or short of its minimum is not a failure: the step succeeds and
// leaves the manual discount as it was. "VERANO2" checks that a code must match whole and not just
// by its beginning, and "GRANDE" is a stored code whose minimum lies far above this cart.
TEST_F(PricingTest, CodesThatGiveNothing) {
  Promotion p = Promo("code", "promo_code", 10);
  p.promo_code = "VERANO";
  Add(p);
  Promotion min = Promo("min", "promo_code", 10);
  min.promo_code = "GRANDE";
  min.min_amount = Amount(10000000);
  Add(min);
  for (const char* typed : {"VERANO2", "OTRO", "GRANDE", " ", ""}) {
    SCOPED_TRACE(typed);
    Command cmd = WithCart({Item("a", 100000, 1)}, 10000);
    cmd.cart->promo_code = typed;
    Command out = Step(code, Step(normalize, cmd));
    EXPECT_EQ(Of(out), (Totals{100000, 10000, 90000}));
    EXPECT_TRUE(out.promotions.empty());
  }
}

// Each line's 10 % is 60000, cut to 50000, and the three entries add up to 150000. A capped
// promotion in the automatic step behaves differently: there one cap covers all of its lines
// together, as the snacks in RoundingToWholePesosKeepsEveryBound show.
TEST_F(PricingTest, ACodesCapHoldsForEachEntry) {
  Promotion p = Promo("cap", "percentage", 10);
  p.applies_to = "items";
  p.promo_code = "TOPE";
  p.max_discount = Amount(50000);
  p.apply_mode = "manual";  // keeps it out of the automatic step
  Add(p);
  Command cmd = WithCart({Item("a", 600000, 1), Item("b", 600000, 1), Item("c", 600000, 1)});
  cmd.cart->promo_code = "TOPE";
  Command out = Price(cmd);
  EXPECT_EQ(PromotionsOf(out), (Applied{{"cap", 50000}, {"cap", 50000}, {"cap", 50000}}));
  EXPECT_EQ(Of(out), (Totals{1800000, 150000, 1650000}));
}

// The manual discount leaves 0 to pay, so neither the code nor the automatic 10 % can grant
// anything. They leave no record at all, not records of amount 0.
TEST_F(PricingTest, AManualDiscountOfTheWholeSubtotalLeavesNoRoom) {
  Add(Promo("all", "percentage", 10));
  Promotion c = Promo("code", "promo_code", 10);
  c.promo_code = "X";
  Add(c);
  Command cmd = WithCart({Item("a", 100000, 1)}, 100000);
  cmd.cart->promo_code = "X";
  Command out = Price(cmd);
  EXPECT_TRUE(out.promotions.empty());
  EXPECT_EQ(Of(out), (Totals{100000, 100000, 0}));
}

TEST_F(PricingTest, OnlyTheFirstPaymentDecidesTheMethod) {
  Promotion debit = Promo("debit", "payment_method", 5);
  debit.payment_method = "debit";
  Add(debit);
  Command cmd = WithCart({Item("a", 100000, 1)});
  cmd.payments = {{"cash", Amount(50000), ""}, {"debit", Amount(50000), ""}};
  EXPECT_TRUE(Price(cmd).promotions.empty());
  // The same two payments with debit now first: 5 % of 100000 is 5000. The amounts paid by each
  // method play no part.
  std::swap(cmd.payments[0], cmd.payments[1]);
  EXPECT_EQ(PromotionsOf(Price(cmd)), (Applied{{"debit", 5000}}));
  // Without payments there is no method to match, so the promotion stays out.
  cmd.payments.clear();
  EXPECT_TRUE(Price(cmd).promotions.empty());
}

// The code step does not match the payment method. A method promotion that names no method is
// granted through its code, while one that names debit gives nothing even though the command pays
// by debit. The manual apply mode keeps both out of the automatic step, so the results come from
// the code alone.
TEST_F(PricingTest, AMethodPromotionThroughACodeNeedsNoMethod) {
  Promotion any = Promo("any", "payment_method", 10);
  any.promo_code = "SINMEDIO";
  any.apply_mode = "manual";
  Add(any);
  Promotion debit = Promo("debit", "payment_method", 10);
  debit.promo_code = "DEBITO";
  debit.payment_method = "debit";
  debit.apply_mode = "manual";
  Add(debit);
  Command cmd = WithCart({Item("a", 100000, 1)});
  cmd.payments = {{"debit", Amount(100000), ""}};
  cmd.cart->promo_code = "SINMEDIO";
  EXPECT_EQ(PromotionsOf(Price(cmd)), (Applied{{"any", 10000}}));
  cmd.cart->promo_code = "DEBITO";
  EXPECT_TRUE(Price(cmd).promotions.empty());
}

// The cone costs 100000 + 3 x 50000 = 250000, and the 10 % is taken from the whole line, children
// included: 25000.
TEST_F(PricingTest, ACompositeChildOfQuantityThreeCountsThreeTimes) {
  Promotion p = Promo("p", "percentage", 10);
  p.applies_to = "items";
  Add(p);
  CartItem cone = Item("cono", 100000, 1);
  cone.is_composite = true;
  cone.children.push_back({"h", "Chocolate", Amount(50000), "helados", "base", 3});
  Command out = Price(WithCart({cone}));
  EXPECT_EQ(out.cart->subtotal, Amount(250000));
  EXPECT_EQ(PromotionsOf(out), (Applied{{"p", 25000}}));
}

// The failures are set one after another and stay set, so the order matters. Counting uses comes
// after the lookup of the code, so once the lookup fails too its error is the one reported. The
// automatic step fails on reading the active promotions, whatever the other two say.
TEST_F(PricingTest, FailuresNameTheirStep) {
  Promotion c = Promo("code", "promo_code", 10);
  // The quote inside the code checks that messages print it escaped.
  c.promo_code = "X\"Y";
  // The uses are counted only for a promotion with a limit per customer and a command with a
  // customer. Without both, the failing count would not be reached.
  c.usage_limit_per_customer = 1;
  Add(c);
  Command cmd = WithCart({Item("a", 100000, 1)});
  cmd.cart->promo_code = "X\"Y";
  cmd.customer_id = "cli";

  repo->fail_count = pos::Error("count down");
  auto counted = code.Apply(Step(normalize, cmd));
  ASSERT_FALSE(counted.has_value());
  EXPECT_EQ(counted.error().Message(), "evaluando la promoción del código \"X\\\"Y\": count down");

  repo->fail_get_by_code = pos::Error("lookup down");
  auto looked = code.Apply(Step(normalize, cmd));
  ASSERT_FALSE(looked.has_value());
  EXPECT_EQ(looked.error().Message(), "leyendo el código de promoción \"X\\\"Y\": lookup down");
  // The message gains a prefix, but the error still matches its cause, so callers can test for the
  // cause.
  EXPECT_TRUE(looked.error().Is(*repo->fail_get_by_code));

  repo->fail_get_active = pos::Error("db down");
  auto automatic_failed = automatic.Apply(Step(normalize, cmd));
  ASSERT_FALSE(automatic_failed.has_value());
  EXPECT_EQ(automatic_failed.error().Message(),
            "evaluando las promociones automáticas: leyendo las promociones: db down");
}

TEST_F(PricingTest, WithoutAnEngineTheStepsPassCommandsOn) {
  PromoCodePricingExtension no_code(nullptr);
  AutoPromotionPricingExtension no_auto(nullptr);
  Command cmd = Step(normalize, WithCart({Item("a", 100000, 1)}, 1000));
  cmd.cart->promo_code = "X";
  // An empty record already in the command shows that steps without an engine neither clear nor
  // rebuild the list. The code "X" is not looked up either.
  cmd.promotions.push_back({});
  EXPECT_EQ(Of(Step(no_auto, Step(no_code, cmd))), Of(cmd));
  EXPECT_EQ(Step(no_auto, Step(no_code, cmd)).promotions.size(), 1u);
}

// The till's one discount amount is set either by the promo code or by hand, whichever came
// last. A code's stored discount is worked out again, never kept as a manual amount as well;
// a manual discount that replaced the code's leaves the code nothing more to grant.
TEST_F(PricingTest, TheCartsDiscountCountsOnceWhicheverSetIt) {
  using Origin = pos::checkout::DiscountOrigin;
  Promotion fifteen = Promo("code15", "promo_code", 15);
  fifteen.promo_code = "DESCUENTO15";
  fifteen.priority = 3;
  Add(fifteen);
  // Neither promotion is stackable, yet both apply: a code's promotion does not compete with the
  // automatic ones. On 180000 they give 27000 and 18000, which makes the 45000 expected when the
  // code set the discount.
  Add(Promo("10pct", "percentage", 10)).priority = 1;

  struct Case {
    const char* name;
    // Decides how the stored discount is read. Set by the code, it is dropped and worked out
    // again, so 27000 and the stale 99000 end alike. Set by hand, it is kept in whole pesos and
    // the code gives nothing: 14850 becomes 14900, and 14900 + 18000 = 32900.
    Origin origin;
    int64_t stored_discount;
    Totals want;
    Applied promotions;
  };
  const std::vector<Case> cases = {
      {"the code set it: recomputed, not kept as manual",
       Origin::kPromoCode,
       27000,
       {180000, 45000, 135000},
       {{"code15", 27000}, {"10pct", 18000}}},
      {"a stale amount the code set earlier is no manual part",
       Origin::kPromoCode,
       99000,
       {180000, 45000, 135000},
       {{"code15", 27000}, {"10pct", 18000}}},
      {"a manual amount replaced the code's: the code grants nothing",
       Origin::kManual,
       10000,
       {180000, 28000, 152000},
       {{"10pct", 18000}}},
      {"the discount removed by hand after the code",
       Origin::kManual,
       0,
       {180000, 18000, 162000},
       {{"10pct", 18000}}},
      {"a manual amount in hundredths is charged in whole pesos",
       Origin::kManual,
       14850,
       {180000, 32900, 147100},
       {{"10pct", 18000}}},
      // A cart that does not say who set its discount keeps it as manual, the code on top:
      // 15 % of the 1.530 pesos it leaves is 229,50, granted as 230.
      {"no origin: the stored amount is manual and the code adds to it",
       Origin::kNone,
       27000,
       {180000, 68000, 112000},
       {{"code15", 23000}, {"10pct", 18000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command cmd = WithCart({Item("jugo", 180000, 1)}, c.stored_discount);
    cmd.cart->promo_code = "DESCUENTO15";
    cmd.cart->discount_origin = c.origin;
    Command once = Price(cmd);
    EXPECT_EQ(Of(once), c.want);
    EXPECT_EQ(PromotionsOf(once), c.promotions);
    // Pricing the priced command again changes nothing.
    Command twice = Price(once);
    EXPECT_EQ(Of(twice), c.want);
    EXPECT_EQ(PromotionsOf(twice), c.promotions);
  }
}

// Every discount the steps grant is a whole number of pesos, halves away from zero, so that
// a sale's lines, discounts and total add up on its receipt.
TEST_F(PricingTest, DiscountsAreGrantedInWholePesos) {
  // Rounding is done on each grant, not on their sum. For 3 x 33300 = 99900 the code's 14985
  // becomes 15000 and the automatic 9990 becomes 10000, so the discount is 25000 where the exact
  // sum would be 24975.
  Promotion fifteen = Promo("code15", "promo_code", 15);
  fifteen.promo_code = "C15";
  Add(fifteen);
  Add(Promo("10pct", "percentage", 10));
  struct Case {
    const char* name;
    std::vector<CartItem> items;
    const char* code;
    Totals want;
    Applied promotions;
  };
  const std::vector<Case> cases = {
      {"149,85 and 99,90 pesos round up",
       {Item("a", 33300, 3)},
       "C15",
       {99900, 25000, 74900},
       {{"code15", 15000}, {"10pct", 10000}}},
      {"half a peso rounds away from zero",
       {Item("a", 100500, 1)},
       "",
       {100500, 10100, 90400},
       {{"10pct", 10100}}},
      {"0,45 pesos round down to nothing", {Item("a", 450, 1)}, "", {450, 0, 450}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command cmd = WithCart(c.items);
    cmd.cart->promo_code = c.code;
    Command out = Price(cmd);
    EXPECT_EQ(Of(out), c.want);
    EXPECT_EQ(PromotionsOf(out), c.promotions);
    // The subtotal itself is not rounded, as the 450 row shows. Only the granted amounts must
    // divide by 100.
    for (const auto& p : out.promotions) EXPECT_EQ(p.discount_amount.Value() % 100, 0);
  }
}

// The shares a sale priced as `priced` stores on its lines, as the sale builder places them.
std::vector<int64_t> SharesOf(const Command& priced) {
  // Builds sale lines that carry nothing but their totals, then has the cart's discount divided
  // among them from the lines, the cart's total and the promotions' own targets. The result has
  // one share per cart line, in the same order, so its indexes match those of the items.
  std::vector<pos::domain::SaleItem> lines;
  for (const CartItem& item : priced.cart->items) {
    pos::domain::SaleItem line;
    line.total = item.LineTotal().value();
    lines.push_back(line);
  }
  std::vector<int64_t> out;
  for (Amount share : pos::domain::AllocateCartDiscount(
           lines, priced.cart->total, pos::domain::TargetedDiscounts(priced.promotions))) {
    out.push_back(share.Value());
  }
  return out;
}

// Prices of $995 give half-peso discounts: rounding each one to whole pesos still keeps the
// promotion within its cap and its lines within what they hold.
TEST_F(PricingTest, RoundingToWholePesosKeepsEveryBound) {
  // 10 % of three snacks of $995, capped at $150: $100 and $50, not $100 and $51.
  Promotion snacks = Promo("snacks", "percentage", 10);
  snacks.category_ids = "snacks";
  snacks.max_discount = Amount(15000);
  Add(snacks);
  // The exact amounts are 9950 and, with what the cap leaves, 5050. Rounded one by one they would
  // be 10000 and 5100, which is 100 above the cap of 15000. The second is therefore held to the
  // 5000 that is left, and the third line gets nothing.
  Command capped =
      Price(WithCart({Item("papas", 99500, 1, "snacks"), Item("mani", 99500, 1, "snacks"),
                      Item("ramitas", 99500, 1, "snacks")}));
  EXPECT_EQ(PromotionsOf(capped), (Applied{{"snacks", 10000}, {"snacks", 5000}}));
  EXPECT_EQ(Of(capped), (Totals{298500, 15000, 283500}));
  EXPECT_EQ(SharesOf(capped), (std::vector<int64_t>{10000, 5000, 0}));
  // The snacks promotion must go, or it would also discount the papas below.
  repo->promotions.clear();

  // 50 % and then 100 % of a $995 line: the line's $995 in all, and nothing on the Coca-Cola.
  Promotion half = Promo("half", "percentage", 50);
  half.product_ids = "papas";
  half.stackable = true;
  half.priority = 50;
  Add(half);
  // The copy keeps the product list and the stackable flag. The lower priority makes it run after
  // the 50 %.
  Promotion all = half;
  all.id = "all";
  all.value = 100;
  all.priority = 40;
  Add(all);
  Command stacked =
      Price(WithCart({Item("papas", 99500, 1, "snacks"), Item("coca", 100000, 1, "bebidas")}));
  // Half of 99500 is 49750, granted as 49800. The 100 % then takes the 49700 still on the line.
  // Rounding the other 49750 as well would take 99600 from a line of 99500.
  EXPECT_EQ(PromotionsOf(stacked), (Applied{{"half", 49800}, {"all", 49700}}));
  EXPECT_EQ(Of(stacked), (Totals{199500, 99500, 100000}));
  EXPECT_EQ(SharesOf(stacked), (std::vector<int64_t>{99500, 0}));
}

// Every promotion type over half-peso prices, alone and after a stackable 50 % on the same
// lines: whatever rounding does, a capped promotion stays within its cap, no line goes below
// zero, the Coca-Cola outside every scope takes nothing and the shares add up to the discount.
TEST_F(PricingTest, EveryTypeKeepsItsBoundsInWholePesos) {
  // Every row holds on the Monday of the fixture, paid by debit, with a customer: the window,
  // the day and the method are set on all of them and only decide their own types.
  struct Case {
    const char* type;
    // A percentage or an amount in hundredths of a peso, depending on the type. The amounts end in
    // 50 so that their discounts do not come out in whole pesos by themselves.
    int64_t value;
    const char* applies_to;
    // A cap of 0 means no cap, and the check on the cap is skipped for those rows.
    int64_t buy, get, cap;
    const char* code = "";
    const char* products = "";  // a pack's components instead of the snacks category
  };
  const Case cases[] = {
      {"percentage", 15, "items", 0, 0, 20000},
      {"fixed_amount", 99550, "items", 0, 0, 150000},
      {"customer", 15, "items", 0, 0, 0},
      {"promo_code", 90, "cart", 0, 0, 300000, "MITAD"},
      {"time_range", 10, "items", 0, 0, 15000},
      {"day_of_week", 50, "items", 0, 0, 0},
      {"payment_method", 90, "cart", 0, 0, 0},
      {"buy_x_get_y", 50, "", 1, 1, 99000},
      {"n_for_price", 250050, "", 3, 0, 0},
      {"second_unit_price", 50050, "", 1, 1, 60000},
      {"quantity_discount", 15, "", 4, 0, 50000},
      {"pack_price", 250050, "", 0, 0, 0, "", "papas,ramitas"},
  };
  for (const Case& c : cases) {
    for (bool after_half : {false, true}) {
      SCOPED_TRACE(std::string(c.type) + (after_half ? " after 50 %" : " alone"));
      repo->promotions.clear();
      Promotion p = Promo("tipo", c.type, c.value);
      p.applies_to = c.applies_to;
      p.buy_quantity = c.buy;
      p.get_quantity = c.get;
      p.max_discount = Amount(c.cap);
      // The cart carries "MITAD" in every row, but only the promo_code row stores that code. In
      // the others the code finds nothing and the type is granted automatically.
      p.promo_code = c.code;
      p.product_ids = c.products;
      if (p.product_ids.empty()) p.category_ids = "snacks";
      p.time_start = "00:00";
      p.time_end = "23:59";
      p.days_of_week = "1";
      p.payment_method = "debit";
      p.priority = 100;
      Add(p);
      std::vector<size_t> scope =
          p.product_ids.empty() ? std::vector<size_t>{0, 1, 2} : std::vector<size_t>{0, 2};
      if (after_half) {
        Promotion half = Promo("half", "percentage", 50);
        half.category_ids = "snacks";
        half.applies_to = "items";
        half.stackable = true;
        // Above the type's 100, so the 50 % is taken first and the type has to work with lines
        // that are already reduced.
        half.priority = 200;
        Add(half);
        scope = {0, 1, 2};
      }
      // The snacks come to 1 + 2 + 1 = 4 units, just enough for the quantity_discount row, which
      // asks for four.
      Command cmd =
          WithCart({Item("papas", 99500, 1, "snacks"), Item("mani", 99500, 2, "snacks"),
                    Item("ramitas", 199000, 1, "snacks"), Item("coca", 100000, 1, "bebidas")});
      cmd.customer_id = "cli-1";
      cmd.payments = {{"debit", Amount(100000), ""}};
      cmd.cart->promo_code = "MITAD";
      Command out = Price(cmd);

      // One promotion can leave a record for each line it touches, so its records are added up
      // before they are held against the cap. Those of the 50 % are left out.
      int64_t by_type = 0;
      for (const auto& r : out.promotions) {
        EXPECT_EQ(r.discount_amount.Value() % 100, 0);
        if (r.promotion_id == "tipo") by_type += r.discount_amount.Value();
      }
      // Without this check a row whose promotion did not apply would pass, since zero keeps every
      // bound.
      EXPECT_GT(by_type, 0) << "the type grants nothing here";
      if (p.max_discount.IsPositive()) {
        EXPECT_LE(by_type, p.max_discount.Value());
      }

      const std::vector<int64_t> shares = SharesOf(out);
      int64_t sum = 0;
      for (size_t i = 0; i < shares.size(); ++i) {
        sum += shares[i];
        EXPECT_LE(shares[i], out.cart->items[i].LineTotal().value().Value()) << "line " << i;
        if (std::find(scope.begin(), scope.end(), i) == scope.end()) {
          EXPECT_EQ(shares[i], 0) << "line " << i << " is outside the scope";
        }
      }
      // No peso is lost or added when the cart's discount is divided among the lines.
      EXPECT_EQ(sum, out.cart->discount.Value());
    }
  }
}

// The shared list of steps: the screens' preview tells the discount apart by source.
TEST_F(PricingTest, ThePipelineTellsTheDiscountApartBySource) {
  Promotion fifteen = Promo("code15", "promo_code", 15);
  fifteen.promo_code = "DESCUENTO15";
  Add(fifteen);
  Add(Promo("10pct", "percentage", 10));
  pos::service::PricingPipeline pipeline(engine, [this] { return now; });
  // Normalizing, the code and the automatic promotions. Without an engine only the first is left,
  // as the bare pipeline below shows.
  ASSERT_EQ(pipeline.Steps().size(), 3u);

  pos::service::Cart cart;
  pos::checkout::CartItem jugo;
  jugo.product_id = "jugo";
  jugo.product_name = "Jugo Natural";
  jugo.unit_price = Amount(180000);
  jugo.quantity = 1;
  cart.items = {jugo};
  cart.subtotal = Amount(180000);
  cart.promo_code = "DESCUENTO15";
  cart.discount = Amount(27000);
  cart.discount_origin = pos::checkout::DiscountOrigin::kPromoCode;
  auto priced = pipeline.PriceCart(cart);
  ASSERT_TRUE(priced.has_value()) << priced.error().Message();
  EXPECT_EQ(Of(priced->command), (Totals{180000, 45000, 135000}));
  // Counts the records that came from the code, which is what separates its 27000 from the
  // automatic 18000.
  EXPECT_EQ(priced->code_promotions, 1u);
  EXPECT_EQ(priced->CodeDiscount(), Amount(27000));
  EXPECT_EQ(priced->AutoDiscount(), Amount(18000));
  EXPECT_EQ(priced->manual_discount, Amount(0));
  // The same as the steps run one by one.
  EXPECT_EQ(Of(priced->command), Of(Price(priced->command)));

  // Replaces the code's discount by a manual one while the code stays on the cart. The code grants
  // nothing then, and the total is 180000 - 5000 - 18000 = 157000.
  cart.discount = Amount(5000);
  cart.discount_origin = pos::checkout::DiscountOrigin::kManual;
  priced = pipeline.PriceCart(cart);
  ASSERT_TRUE(priced.has_value());
  EXPECT_EQ(priced->code_promotions, 0u);
  EXPECT_EQ(priced->manual_discount, Amount(5000));
  EXPECT_EQ(priced->AutoDiscount(), Amount(18000));
  EXPECT_EQ(priced->command.cart->total, Amount(157000));

  // Without an engine the cart can still be priced: only the manual 5000 comes off, and neither
  // the code nor a promotion counts.
  pos::service::PricingPipeline bare(nullptr);
  EXPECT_EQ(bare.Steps().size(), 1u);
  priced = bare.PriceCart(cart);
  ASSERT_TRUE(priced.has_value());
  EXPECT_EQ(priced->command.cart->total, Amount(175000));
  EXPECT_TRUE(priced->command.promotions.empty());
}

// "Only for VIP customers" follows the mark of the cart's customer as stored when the cart is
// priced, automatic and through a code alike; the steps are shared, so each run reads it once
// and never takes it from the command it was handed.
TEST_F(PricingTest, AVipCustomerGetsTheVipPromotions) {
  Add(Promo("vip10", "percentage", 10)).require_vip = true;
  Promotion code = Promo("vip20", "promo_code", 20);
  code.promo_code = "VIP20";
  code.require_vip = true;
  code.priority = 5;
  Add(code);
  auto customers = std::make_shared<pos::domain::fakes::FakeCustomerRepository>();
  customers->Add("vip", "Cliente VIP", true);
  customers->Add("plain", "Cliente", false);
  // The customer repository is what lets the pipeline find out whether the customer is VIP.
  pos::service::PricingPipeline pipeline(
      engine, [this] { return now; }, customers);

  struct Case {
    const char* name;
    std::string customer_id;
    bool claimed_vip;  // what the command said before pricing
    std::string code;
    Applied promotions;
    // One read serves the code step and the automatic step together, and an empty customer id
    // causes none. A customer who is no longer stored is read once and priced as not VIP, without
    // an error.
    int64_t lookups;
  };
  const std::vector<Case> cases = {
      {"VIP customer", "vip", false, "", {{"vip10", 100000}}, 1},
      {"VIP customer with the code",
       "vip",
       false,
       "VIP20",
       {{"vip20", 200000}, {"vip10", 100000}},
       1},
      {"customer without the mark", "plain", false, "VIP20", {}, 1},
      {"a command that claims the mark", "plain", true, "", {}, 1},
      {"customer no longer stored", "gone", true, "VIP20", {}, 1},
      {"no customer", "", true, "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command cmd = WithCart({Item("p", 1000000, 1)});
    cmd.customer_id = c.customer_id;
    cmd.customer_vip = c.claimed_vip;
    cmd.cart->promo_code = c.code;
    // Reset for each row, because the repository is shared and counts on.
    customers->lookups = 0;
    auto priced = pipeline.Price(cmd);
    ASSERT_TRUE(priced.has_value()) << priced.error().Message();
    EXPECT_EQ(PromotionsOf(priced->command), c.promotions);
    // The pipeline overwrites the mark in the command, so one claimed by the caller does not
    // survive pricing.
    EXPECT_EQ(priced->command.customer_vip, c.customer_id == "vip");
    EXPECT_EQ(customers->lookups, c.lookups);
  }

  // A quote of the code is priced for the same customer.
  pos::service::Cart cart = promo_test::CartOf({Item("p", 1000000, 1)});
  for (const auto& [customer, discount] : {std::pair{"vip", 200000}, std::pair{"plain", 0}}) {
    SCOPED_TRACE(customer);
    cart.customer_id = customer;
    auto quote = pipeline.QuoteCode(cart, "VIP20");
    ASSERT_TRUE(quote.has_value());
    EXPECT_EQ(quote->discount, Amount(discount));
  }

  // A customer that cannot be read stops the pricing: nothing is charged on a guess.
  customers->FailWith(pos::Error("disco lleno"));
  cart.customer_id = "vip";
  auto failed = pipeline.PriceCart(cart);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "loading customer \"vip\": disco lleno");
}

// Beside a non-stackable 1+1 weighed first, a non-stackable 10 % code still takes its 10 %:
// the code's promotion is priced alone, so the cart costs the same in any order of its lines.
TEST_F(PricingTest, ACodeIsPricedAloneWhateverTheOrderOfTheLines) {
  Promotion ten = Promo("diez", "promo_code", 10);
  ten.promo_code = "DIEZ";
  ten.priority = 10;
  Add(ten);
  Promotion one_plus_one = Promo("1+1", "buy_x_get_y", 100);
  one_plus_one.buy_quantity = 1;
  one_plus_one.get_quantity = 1;
  one_plus_one.product_ids = "a";
  one_plus_one.priority = 30;
  Add(one_plus_one);
  const pos::service::PricingPipeline pipeline(engine, [this] { return now; });
  using promo_test::Line;
  // The third order splits product a over two lines of one unit. The 1+1 must still pair them and
  // free one unit of 99500.
  const std::vector<std::vector<CartItem>> orders = {
      {Line("a", 99500, 2), Line("b", 234500, 1)},
      {Line("b", 234500, 1), Line("a", 99500, 2)},
      {Line("a", 99500, 1), Line("b", 234500, 1), Line("a", 99500, 1)},
  };
  for (const auto& lines : orders) {
    SCOPED_TRACE(lines.front().product_id + " first, " + std::to_string(lines.size()) + " lines");
    pos::service::Cart cart = promo_test::CartOf(lines);
    auto quote = pipeline.QuoteCode(cart, "DIEZ");
    ASSERT_TRUE(quote.has_value()) << quote.error().Message();
    EXPECT_FALSE(quote->unmet.has_value());
    EXPECT_EQ(quote->promotion_id, "diez");
    EXPECT_EQ(quote->discount, Amount(43400));  // 10 % of $4.335, in whole pesos
    // Puts the quote on the cart as the code's own discount. Pricing must then reach the same
    // amount and not add to it: 433500 - 43400 - 99500 = 290600.
    cart.promo_code = "DIEZ";
    cart.discount = quote->discount;
    cart.discount_origin = pos::checkout::DiscountOrigin::kPromoCode;
    auto priced = pipeline.PriceCart(cart);
    ASSERT_TRUE(priced.has_value()) << priced.error().Message();
    EXPECT_EQ(priced->CodeDiscount(), quote->discount);
    EXPECT_EQ(priced->AutoDiscount(), Amount(99500));
    EXPECT_EQ(priced->command.cart->total, Amount(290600));
  }
}

// What a code does to a cart before it is applied, and which of its own conditions leaves the
// cart out when it does nothing.
TEST_F(PricingTest, AQuotedCodeNamesWhatLeavesTheCartOut) {
  using enum pos::service::UnmetCondition;
  using Unmet = std::optional<pos::service::UnmetCondition>;
  // One earlier use by this customer. It only matters in the row that sets a limit of one use per
  // customer.
  repo->customer_uses[{"q", "cli-1"}] = 1;
  struct Case {
    const char* name;
    std::function<void(Promotion&)> promo;
    Unmet unmet;
    int64_t discount;
  };
  // The lines add up to 334000, so 10 % of the cart is 33400. A discount of 0 has two readings
  // here: with a condition named the cart is left out, while the 1+1 row names none because the
  // cart qualifies and only lacks a second unit. Product and category lists bind a percentage or a
  // code for items, but not a code for the whole cart.
  const std::vector<Case> cases = {
      {"no condition: 10 % of the whole cart", nullptr, Unmet(), 33400},
      {"below its minimum", [](Promotion& p) { p.min_amount = Amount(500000); }, kMinAmount, 0},
      {"for lines of a category the cart lacks",
       [](Promotion& p) { p.applies_to = "items", p.category_ids = "postres"; }, kProducts, 0},
      {"a percentage for products the cart lacks",
       [](Promotion& p) { p.type = "percentage", p.product_ids = "zz,yy"; }, kProducts, 0},
      {"for lines of a category the cart holds: 10 % of $995",
       [](Promotion& p) { p.applies_to = "items", p.category_ids = "snacks"; }, Unmet(), 10000},
      {"a whole-cart code's lists play no part", [](Promotion& p) { p.category_ids = "postres"; },
       Unmet(), 33400},
      {"a 1+1 with one unit: nothing yet, but nothing leaves the cart out",
       [](Promotion& p) {
         p.type = "buy_x_get_y", p.value = 100, p.buy_quantity = 1, p.get_quantity = 1;
         p.product_ids = "a";
       },
       Unmet(), 0},
      {"weekends only on a Monday", [](Promotion& p) { p.days_of_week = "6,7"; }, kDays, 0},
      {"evenings only at noon", [](Promotion& p) { p.time_start = "18:00", p.time_end = "23:00"; },
       kHours, 0},
      {"used up", [](Promotion& p) { p.usage_limit = 2, p.usage_count = 2; }, kUsageLimit, 0},
      {"used up by the cart's customer", [](Promotion& p) { p.usage_limit_per_customer = 1; },
       kCustomerUsageLimit, 0},
      {"for VIP customers", [](Promotion& p) { p.require_vip = true; }, kVIP, 0},
  };
  const pos::service::PricingPipeline pipeline(engine, [this] { return now; });
  using promo_test::Line;
  pos::service::Cart cart =
      promo_test::CartOf({Line("a", 99500, 1, "snacks"), Line("b", 234500, 1, "bebidas")});
  cart.customer_id = "cli-1";
  // A manual discount on the cart is what the code replaces: it plays no part in the quote.
  cart.discount = Amount(50000);
  cart.discount_origin = pos::checkout::DiscountOrigin::kManual;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    repo->promotions.clear();
    Promotion p = Promo("q", "promo_code", 10);
    p.promo_code = "QUOTE";
    // The first row has no change to make, and calling an empty std::function would throw.
    if (c.promo) c.promo(p);
    Add(p);
    auto quote = pipeline.QuoteCode(cart, "QUOTE");
    ASSERT_TRUE(quote.has_value()) << quote.error().Message();
    EXPECT_EQ(quote->unmet, c.unmet);
    EXPECT_EQ(quote->discount, Amount(c.discount));
    EXPECT_EQ(quote->promotion_id, "q");
  }
  // An unknown code is no error and names no condition. The empty promotion id is what tells it
  // from a stored code that gives nothing.
  auto unknown = pipeline.QuoteCode(cart, "NADIE");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->discount, Amount(0));
  EXPECT_FALSE(unknown->unmet.has_value());
  EXPECT_EQ(unknown->promotion_id, "");
  EXPECT_EQ(pos::service::PricingPipeline(nullptr).QuoteCode(cart, "QUOTE")->discount, Amount(0));
}

// A 15 % code for items capped at $150 over $1.495, $2.345 and $4.995: each line's entry is
// capped by itself, so the quote and the checkout take $450 alike.
TEST_F(PricingTest, TheQuoteOfACappedCodeIsWhatTheCheckoutTakes) {
  Promotion p = Promo("cap", "promo_code", 15);
  p.promo_code = "QUINCE";
  p.applies_to = "items";
  p.max_discount = Amount(15000);
  Add(p);
  const pos::service::PricingPipeline pipeline(engine, [this] { return now; });
  using promo_test::Line;
  // The exact 15 % would be 22425, 35175 and 74925. Each is above the cap, so each line gives
  // 15000, 45000 in all.
  pos::service::Cart cart =
      promo_test::CartOf({Line("a", 149500, 1), Line("b", 234500, 1), Line("c", 499500, 1)});
  auto quote = pipeline.QuoteCode(cart, "QUINCE");
  ASSERT_TRUE(quote.has_value()) << quote.error().Message();
  EXPECT_EQ(quote->discount, Amount(45000));
  cart.promo_code = "QUINCE";
  // The quoted amount is not copied to the cart. With the code as origin, pricing works out the
  // discount by itself and still agrees with the quote.
  cart.discount_origin = pos::checkout::DiscountOrigin::kPromoCode;
  auto priced = pipeline.PriceCart(cart, {{"cash", Amount(838500), ""}});
  ASSERT_TRUE(priced.has_value()) << priced.error().Message();
  EXPECT_EQ(PromotionsOf(priced->command),
            (Applied{{"cap", 15000}, {"cap", 15000}, {"cap", 15000}}));
  EXPECT_EQ(priced->command.cart->total, Amount(883500 - 45000));
}

TEST(AppliedPromotionsFromDiscountsTest, GrantsInOrderUntilNothingIsLeft) {
  const Time now = Time::FromUnix(1717416000);
  // Only 7000 may be granted. "a" takes 3000, the zero and the negative entry are skipped without
  // a record, "b" is cut from 5000 to the 4000 left, and "c" finds nothing. The order of the
  // entries therefore decides who is cut short.
  std::vector<AppliedDiscount> discounts = {{"a", "A", 0, Amount(3000)},
                                            {"z", "Z", 1, Amount(0)},
                                            {"n", "N", -1, Amount(-50)},
                                            {"b", "B", -1, Amount(5000)},
                                            {"c", "C", 2, Amount(100)}};
  const std::vector<CartItem> lines = {Item("a", 10000, 1), Item("z", 10000, 1),
                                       Item("c", 10000, 1)};
  auto granted = pos::service::AppliedPromotionsFromDiscounts(discounts, Amount(7000), now, lines);
  ASSERT_EQ(granted.records.size(), 2u);
  EXPECT_EQ(granted.records[0].promotion_id, "a");
  EXPECT_EQ(granted.records[0].promotion_name, "A");
  EXPECT_EQ(granted.records[0].discount_amount, Amount(3000));
  EXPECT_EQ(granted.records[1].promotion_id, "b");
  EXPECT_EQ(granted.records[1].discount_amount, Amount(4000));
  EXPECT_EQ(granted.total, Amount(7000));
  EXPECT_TRUE(granted.records[1].created_at.Identical(now));
  // With nothing to grant there are no records, not even for valid entries.
  EXPECT_TRUE(pos::service::AppliedPromotionsFromDiscounts(discounts, Amount(0), now, lines)
                  .records.empty());
}

TEST(CheckoutCartToPromotionCartTest, CopiesLinesAndLeavesTheCustomerOut) {
  Cart cart;
  cart.customer_name = "Ana";
  cart.subtotal = Amount(10);
  cart.tax_total = Amount(1);
  cart.discount = Amount(2);
  cart.total = Amount(8);
  cart.promo_code = "X";
  // Set so that the empty list expected in the copy shows it was left out, and not merely empty
  // from the start.
  cart.manual_promo_ids = {"m"};
  CartItem item = Item("p", 5, 2, "cat");
  item.sku = "S";
  item.barcode = "B";
  item.tax_rate = 1900;
  item.is_composite = true;
  item.base_bar_units = 3;
  item.notes = "n";
  item.modifiers.push_back({"g", "o", "M", Amount(1)});
  item.addons.push_back({"ad", "Ad", Amount(2), 3});
  item.children.push_back({"c", "C", Amount(4), "cc", "base", 2});
  cart.items = {item};

  pos::service::Cart out = pos::service::CheckoutCartToPromotionCart(&cart);
  EXPECT_EQ(out.customer_name, "Ana");
  EXPECT_EQ(out.subtotal, Amount(10));
  EXPECT_EQ(out.tax_total, Amount(1));
  EXPECT_EQ(out.discount, Amount(2));
  EXPECT_EQ(out.total, Amount(8));
  EXPECT_EQ(out.promo_code, "X");
  EXPECT_TRUE(out.customer_id.empty());
  EXPECT_TRUE(out.manual_promo_ids.empty());
  ASSERT_EQ(out.items.size(), 1u);
  const auto& o = out.items[0];
  EXPECT_EQ(o.product_id, "p");
  EXPECT_EQ(o.sku, "S");
  EXPECT_EQ(o.barcode, "B");
  EXPECT_EQ(o.category_id, "cat");
  EXPECT_EQ(o.tax_rate, 1900);
  EXPECT_TRUE(o.is_composite);
  EXPECT_EQ(o.base_bar_units, 3);
  EXPECT_EQ(o.notes, "n");
  EXPECT_EQ(o.modifiers.size(), 1u);
  EXPECT_EQ(o.addons.size(), 1u);
  ASSERT_EQ(o.children.size(), 1u);
  EXPECT_EQ(o.children[0].category_role, "base");
  EXPECT_EQ(o.children[0].quantity, 2);
  EXPECT_EQ(*o.EffectivePrice(), *item.EffectivePrice());
  // A null cart gives an empty one, so callers need not check first.
  EXPECT_TRUE(pos::service::CheckoutCartToPromotionCart(nullptr).items.empty());
}

}  // namespace
