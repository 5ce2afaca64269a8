// Which promotions the engine grants and how their discounts combine: priorities, stackable
// and exclusive promotions, exclusion lists, manual promotions, the per-promotion cap, the
// line and cart limits; and the usage the engine counts after a sale.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "domain/errors.h"
#include "service/promo/promo_fixtures.h"
#include "service/promo/promotion_engine.h"

namespace {

using pos::Duration;
using pos::Time;
using pos::domain::Promotion;
using pos::money::Amount;
using pos::service::AppliedDiscount;
using pos::service::PromotionContext;
using pos::service::PromotionEngine;
using promo_test::CartOf;
using promo_test::FakeEnginePromotions;
using promo_test::Line;
using promo_test::Promo;

using Granted = std::vector<std::tuple<std::string, int64_t, int64_t>>;  // id, line, amount

// The engine is built from repo, so repo has to be declared first. Both share the same store,
// which lets a test add promotions or switch on failures after the engine exists.
class SelectionTest : public testing::Test {
 protected:
  void SetUp() override { promo_test::SetZone("UTC"); }

  std::shared_ptr<FakeEnginePromotions> repo = std::make_shared<FakeEnginePromotions>();
  PromotionEngine engine{repo};
  // A single line of 100000 keeps the arithmetic readable: 10 % is 10000, and a second 10 % on the
  // remainder is 9000.
  PromotionContext ctx = [] {
    PromotionContext c;
    c.cart = CartOf({Line("a", 100000, 1)});
    c.now = promo_test::LocalAt(2024, 6, 3, 12, 0);
    return c;
  }();

  // The reference points into the vector, and the next Add may reallocate it. Use it within the
  // same statement, as the tests do to set one more field.
  Promotion& Add(Promotion p) {
    repo->promotions.push_back(std::move(p));
    return repo->promotions.back();
  }

  // Flattens the result into tuples that compare in grant order, with -1 as the line for a
  // discount on the whole cart. On an engine error it records a test failure and returns an empty
  // list. Each successful call also checks that the reported total equals the sum of its entries.
  Granted Evaluate() {
    auto got = engine.Evaluate(ctx);
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().Message());
    Granted out;
    if (!got) return out;
    int64_t sum = 0;
    for (const AppliedDiscount& d : got->applied) {
      out.emplace_back(d.promotion_id, d.item_index, d.discount.Value());
      sum += d.discount.Value();
    }
    EXPECT_EQ(got->total_discount.Value(), sum);
    return out;
  }
};

// With no product or category restriction and applies_to left at its default, the grant is one
// whole-cart entry, line -1.
Promotion Pct(const char* id, int64_t priority, int64_t value, bool stackable) {
  Promotion p = Promo(id, "percentage", value);
  p.priority = priority;
  p.stackable = stackable;
  return p;
}

// With "items" the fixed value is taken from every matching line separately, cut to what that line
// has left, rather than once from the cart.
Promotion FixedItems(const char* id, int64_t priority, int64_t value) {
  Promotion p = Promo(id, "fixed_amount", value);
  p.applies_to = "items";
  p.priority = priority;
  p.stackable = true;
  return p;
}

TEST_F(SelectionTest, NonStackablePromotionsExcludeEachOther) {
  // Added from lowest to highest priority, so the expected order can only come from the sorting.
  // n90 would give more than n100 but still loses: priority decides, not the size of the discount.
  Add(Pct("s40", 40, 5, true));
  Add(Pct("n90", 90, 20, false));
  Add(Pct("n100", 100, 10, false));
  // 10 % of 1.000, then 5 % of what is left; the second exclusive one is skipped.
  EXPECT_EQ(Evaluate(), (Granted{{"n100", -1, 10000}, {"s40", -1, 4500}}));
}

TEST_F(SelectionTest, StackableBeforeAnExclusiveOneStillCounts) {
  Add(Pct("s100", 100, 5, true));
  Add(Pct("n90", 90, 10, false));
  Add(Pct("n80", 80, 10, false));
  // 5 % of 100000 is 5000, and 10 % of the remaining 95000 is 9500. A non-stackable promotion is
  // refused only because of another non-stackable one, so n90 joins s100 and then shuts out n80.
  EXPECT_EQ(Evaluate(), (Granted{{"s100", -1, 5000}, {"n90", -1, 9500}}));
}

TEST_F(SelectionTest, ExclusionListsShutOutLaterCandidates) {
  // The blanks around b must not prevent the match, and x names nothing in the store. With b out,
  // c takes 10 % of the 90000 left after a.
  Add(Pct("a", 100, 10, true)).exclude_with = " b , x";
  Add(Pct("b", 50, 10, true));
  Add(Pct("c", 40, 10, true));
  EXPECT_EQ(Evaluate(), (Granted{{"a", -1, 10000}, {"c", -1, 9000}}));
}

TEST_F(SelectionTest, ACandidateListingAGrantedPromotionIsSkipped) {
  Add(Pct("b", 100, 10, true));
  // Here the later candidate carries the list, while the granted one knows nothing of it.
  // Exclusion is therefore checked from both sides.
  Add(Pct("a", 50, 10, true)).exclude_with = "b";
  EXPECT_EQ(Evaluate(), (Granted{{"b", -1, 10000}}));
}

TEST_F(SelectionTest, ACandidateThatGrantsNothingShutsNothingOut) {
  // Both x and neg come before y and would block it if they counted as granted: x through its
  // exclusion list, neg by being non-stackable. A promotion has to end up with a discount before
  // it can shut others out. Buying one and getting one needs a group of two units, and the cart
  // has one.
  Promotion x = Promo("x", "buy_x_get_y", 100);  // one unit: no whole group
  x.buy_quantity = 1;
  x.get_quantity = 1;
  x.priority = 100;
  x.exclude_with = "y";
  Add(x);
  Add(Pct("neg", 95, -10, false));  // negative entries are dropped
  Add(Pct("y", 90, 10, false));
  EXPECT_EQ(Evaluate(), (Granted{{"y", -1, 10000}}));
}

TEST_F(SelectionTest, MaxDiscountCapsTheSumOfOnePromotion) {
  ctx.cart = CartOf({Line("a", 600000, 1), Line("b", 600000, 1), Line("c", 600000, 1)});
  Promotion p = Pct("cap", 10, 10, true);
  p.applies_to = "items";
  // 600 pesos a line.
  p.max_discount = Amount(100000);
  Add(p);
  // Each line would earn 60000. The first takes it whole, the second gets the 40000 left under the
  // cap of 100000, and the third gets no entry rather than one of zero.
  EXPECT_EQ(Evaluate(), (Granted{{"cap", 0, 60000}, {"cap", 1, 40000}}));
}

TEST_F(SelectionTest, ALineIsNeverDiscountedBelowZero) {
  ctx.cart = CartOf({Line("a", 500000, 1), Line("b", 300000, 1)});
  Add(FixedItems("first", 100, 400000));
  Add(FixedItems("second", 90, 300000));
  // The 400000 of the first promotion is cut to 300000 on line b, which uses that line up. The
  // second finds 100000 left on line a and nothing on b, so b has no second entry.
  EXPECT_EQ(Evaluate(),
            (Granted{{"first", 0, 400000}, {"first", 1, 300000}, {"second", 0, 100000}}));
}

TEST_F(SelectionTest, WholeCartEntriesCountAgainstTheCartOnly) {
  ctx.cart = CartOf({Line("a", 500000, 1), Line("b", 500000, 1)});
  // Two limits are tracked: what each line has left and what the cart has left. A line discount
  // lowers both, a whole-cart one only the cart's, so the 50 % in the middle takes no room from
  // either line.
  Add(FixedItems("line", 100, 400000)).product_ids = "a";
  Add(Pct("cart", 90, 50, true));
  Add(FixedItems("more", 80, 900000));
  // After 4.000 off line a and half of the remaining 6.000 off the cart, line a has 1.000 of
  // room and line b 5.000, but the cart only 3.000.
  EXPECT_EQ(
      Evaluate(),
      (Granted{
          {"line", 0, 400000}, {"cart", -1, 300000}, {"more", 0, 100000}, {"more", 1, 200000}}));
}

TEST_F(SelectionTest, NothingMoreOnceTheCartIsFullyDiscounted) {
  Add(Pct("all", 100, 100, true));
  Add(Pct("later", 50, 10, true));
  // The 100 % takes the whole 100000, so the later promotion has nothing to work on and is absent
  // instead of appearing with a zero amount.
  EXPECT_EQ(Evaluate(), (Granted{{"all", -1, 100000}}));
}

TEST_F(SelectionTest, ManualPromotionsNeedTheirId) {
  // The top priority makes the filter visible: without it, this promotion would lead the first
  // result. Once its id is requested it takes its normal turn by priority, and the other drops
  // from 10000 to 9000.
  Promotion m = Pct("manual", 1000, 10, true);
  m.apply_mode = "manual";
  Add(m);
  Promotion not_manual = Pct("Manual-text", 900, 10, true);
  not_manual.apply_mode = "Manual";  // only the exact word makes a promotion manual
  Add(not_manual);
  EXPECT_EQ(Evaluate(), (Granted{{"Manual-text", -1, 10000}}));
  ctx.manual_promo_ids = {"manual"};
  EXPECT_EQ(Evaluate(), (Granted{{"manual", -1, 10000}, {"Manual-text", -1, 9000}}));
}

TEST_F(SelectionTest, EqualPrioritiesKeepTheRepositoryOrder) {
  Add(Pct("b", 5, 10, true));
  Add(Pct("a", 5, 10, true));
  Add(Pct("z", 9, 10, true));
  // The fake already hands over z, a, b, and the engine must not disturb the order of equal
  // priorities. The amounts show the turns: 10 % of 100000, of 90000 and of 81000.
  EXPECT_EQ(Evaluate(), (Granted{{"z", -1, 10000}, {"a", -1, 9000}, {"b", -1, 8100}}));
}

TEST_F(SelectionTest, ThePromoCodeBringsItsPromotionOnce) {
  Promotion code = Promo("code", "promo_code", 10);
  code.promo_code = "HOLA";
  Add(code);
  EXPECT_TRUE(Evaluate().empty());
  ctx.promo_code = " hola ";  // blanks and letter case do not tell codes apart
  // The promotion is active, so it arrives with the active ones and again through the code lookup;
  // a single entry shows that the two were merged. Without a code in the context it grants
  // nothing, as checked above.
  EXPECT_EQ(Evaluate(), (Granted{{"code", -1, 10000}}));
  ctx.promo_code = "HOLA";
  EXPECT_EQ(Evaluate(), (Granted{{"code", -1, 10000}}));
  auto by_code = engine.EvaluateByCode("HOLA", ctx.cart);
  ASSERT_TRUE(by_code.has_value());
  EXPECT_EQ(by_code->total_discount, Amount(10000));
}

TEST_F(SelectionTest, LoadingAndCountingFailures) {
  // The per-customer limit gives the engine a reason to ask for the customer's count later on. It
  // has no effect in the first evaluation, where no customer is set.
  Add(Pct("p", 1, 10, true)).usage_limit_per_customer = 1;
  repo->fail_get_by_code = pos::Error("code lookup down");
  ctx.promo_code = "X";
  EXPECT_EQ(Evaluate(), (Granted{{"p", -1, 10000}}));  // a failed code lookup is ignored

  // Unlike the code lookup, a failed count ends the evaluation, because the limit could not be
  // checked.
  repo->fail_count = pos::Error("count down");
  ctx.customer_id = "cli";
  auto counted = engine.Evaluate(ctx);
  ASSERT_FALSE(counted.has_value());
  EXPECT_EQ(counted.error().Message(), "count down");

  // The count failure is still switched on, yet the loading error is the one reported, since
  // loading comes first. The message gains a prefix while the original error can still be matched
  // with Is.
  repo->fail_get_active = pos::Error("db down");
  auto loaded = engine.Evaluate(ctx);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().Message(), "leyendo las promociones: db down");
  EXPECT_TRUE(loaded.error().Is(*repo->fail_get_active));
}

TEST_F(SelectionTest, UsageCountsOncePerSaleAndPerCustomer) {
  Add(Pct("p", 1, 10, true)).usage_limit_per_customer = 1;
  ctx.customer_id = "cli-1";
  auto first = engine.Evaluate(ctx);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->applied.size(), 1u);
  // Stands for a promotion granted on several lines of one sale. It must be recorded once, or a
  // single sale would use up several of the allowed uses.
  std::vector<AppliedDiscount> twice = {first->applied[0], first->applied[0]};
  ASSERT_TRUE(engine.RecordUsage("sale-1", "cli-1", twice).has_value());
  EXPECT_EQ(repo->calls, (std::vector<std::string>{"customer:p:cli-1:sale-1"}));
  EXPECT_EQ(repo->promotions[0].usage_count, 1);

  // The recorded use now equals the limit of 1, so the promotion is left out.
  auto second = engine.Evaluate(ctx);  // the customer's second sale
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->applied.empty());
  ctx.customer_id = "";  // a sale without customer still gets it
  auto anonymous = engine.Evaluate(ctx);
  ASSERT_TRUE(anonymous.has_value());
  EXPECT_EQ(anonymous->applied.size(), 1u);
  // Without a customer the engine writes through IncrementUsage, so only the overall count grows.
  ASSERT_TRUE(engine.RecordUsage("sale-2", "", anonymous->applied).has_value());
  EXPECT_EQ(repo->calls.back(), "inc:p");
}

TEST_F(SelectionTest, UsageWriteFailureStopsTheWalk) {
  // The store is empty on purpose: usage is written by id alone, and the fake does not ask for the
  // promotion to exist.
  std::vector<AppliedDiscount> discounts = {
      {"a", "A", -1, Amount(1)}, {"b", "B", -1, Amount(1)}, {"c", "C", -1, Amount(1)}};
  repo->fail_usage_for = {"b"};
  auto st = engine.RecordUsage("sale", "", discounts);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "usage write failed");
  // The write for a stays in place, nothing is rolled back, and c is not attempted after b fails.
  EXPECT_EQ(repo->calls, (std::vector<std::string>{"inc:a"}));
}

TEST_F(SelectionTest, UsageClaimsCarryTheStoredLimits) {
  Add(Pct("limited", 1, 10, true)).usage_limit = 5;
  Add(Pct("free", 1, 10, true)).usage_limit_per_customer = 2;
  // Four entries become three claims. The repeated id is merged into its first position, which
  // also keeps the order, and the deleted promotion still gets a claim, only without limits.
  std::vector<pos::domain::AppliedPromotion> applied(4);
  applied[0].promotion_id = "limited";
  applied[0].promotion_name = "L";
  applied[1].promotion_id = "free";
  applied[2].promotion_id = "limited";
  applied[3].promotion_id = "gone";  // deleted since pricing
  auto claims = engine.UsageClaims(applied);
  ASSERT_TRUE(claims.has_value());
  ASSERT_EQ(claims->size(), 3u);
  EXPECT_EQ((*claims)[0].promotion_id, "limited");
  EXPECT_EQ((*claims)[0].promotion_name, "L");
  EXPECT_TRUE((*claims)[0].Limited());
  EXPECT_EQ((*claims)[0].usage_limit, 5);
  // A per-customer limit alone does not make a claim Limited; that depends on the overall usage
  // limit, 5 for the first claim.
  EXPECT_FALSE((*claims)[1].Limited());
  EXPECT_EQ((*claims)[1].usage_limit_per_customer, 2);
  EXPECT_EQ((*claims)[2].promotion_id, "gone");
  EXPECT_FALSE((*claims)[2].Limited());
}

TEST_F(SelectionTest, ValidatePromoCodeChecksOnlyActivityAndDates) {
  // ValidatePromoCode takes no moment as argument, so the dates are set around the real clock. A
  // full day either way keeps the result independent of when the test runs.
  const Time now = Time::Now();
  Promotion ended = Promo("ended", "promo_code", 10);
  ended.promo_code = "AYER";
  ended.valid_until = now.Add(Duration::Hours(-24));
  Add(ended);
  Promotion later = Promo("later", "promo_code", 10);
  later.promo_code = "MANANA";
  later.valid_from = now.Add(Duration::Hours(24));
  Add(later);
  Promotion ok = Promo("ok", "promo_code", 10);
  ok.promo_code = "HOY";
  // The one allowed use is already spent, and there is a day restriction too, yet the code still
  // validates.
  ok.usage_limit = 1;
  ok.usage_count = 1;  // limits are left to Evaluate
  ok.days_of_week = "0";
  Add(ok);

  // A code that exists but is outside its dates is a success holding an empty optional. The caller
  // can tell it from an unknown code, which is an error, as the end of this test shows.
  for (const char* code : {"AYER", "MANANA"}) {
    auto got = engine.ValidatePromoCode(code);
    ASSERT_TRUE(got.has_value()) << code;
    EXPECT_FALSE(got->has_value()) << code;
  }
  auto good = engine.ValidatePromoCode("HOY");
  ASSERT_TRUE(good.has_value());
  ASSERT_TRUE(good->has_value());
  EXPECT_EQ((*good)->id, "ok");
  EXPECT_TRUE(engine.ValidatePromoCode(" hoy ").value().has_value());  // blanks and case aside
  auto unknown = engine.ValidatePromoCode("HOYX");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().Is(pos::domain::ErrNoRows()));
}

}  // namespace

namespace {

using pos::service::PassedOverReason;
using Passed = std::vector<std::tuple<std::string, PassedOverReason, std::string>>;

// Why a promotion whose turn came was left out, as the till's panel tells the owner: the
// owner's category percentage (priority 0, as the express card stores it) against the demo's
// general 10 % (priority 1), neither stackable, over a cart of that category only.
TEST(PassedOverTest, TheSelectionSaysWhichPromotionTookTheTurn) {
  // Has to run before the LocalAt below, which converts in this zone.
  promo_test::SetZone("UTC");
  struct Case {
    const char* name;
    // Adjusts the base pair before it is stored; null leaves the pair as described above.
    std::function<void(Promotion& general, Promotion& owner)> change;
    Granted granted;
    Passed passed;
  };
  // General takes 10 % of the 200000 cart in one entry, 20000. The owner's is limited to a
  // category, so it yields one entry per matching line, 15 % of 100000 each. When both apply the
  // owner's still gives 15000 a line, because the whole-cart discount does not lower what a line
  // has left.
  const std::vector<Case> cases = {
      {"the general one goes first and shuts the owner's out",
       nullptr,
       {{"general", -1, 20000}},
       {{"owner", PassedOverReason::kNotStackable, "10% Descuento General"}}},
      {"a stackable owner's promotion adds to it",
       [](Promotion&, Promotion& o) { o.stackable = true; },
       {{"general", -1, 20000}, {"owner", 0, 15000}, {"owner", 1, 15000}},
       {}},
      {"a higher priority gives the owner's the turn",
       [](Promotion&, Promotion& o) { o.priority = 5; },
       {{"owner", 0, 15000}, {"owner", 1, 15000}},
       {{"general", PassedOverReason::kNotStackable, "Walk 15% almacén"}}},
      {"an exclusion list names the one it shuts out",
       [](Promotion& g, Promotion& o) {
         g.exclude_with = "owner";
         // Made stackable so that the exclusion list is the only thing that can shut it out;
         // otherwise the reason could be kNotStackable.
         o.stackable = true;
       },
       {{"general", -1, 20000}},
       {{"owner", PassedOverReason::kExcluded, "10% Descuento General"}}},
      {"exclusion works both ways",
       [](Promotion&, Promotion& o) {
         // The list now sits on the candidate that loses. The reported name is still that of the
         // granted promotion, not of the one that carries the list.
         o.exclude_with = "general";
         o.stackable = true;
       },
       {{"general", -1, 20000}},
       {{"owner", PassedOverReason::kExcluded, "10% Descuento General"}}},
      {"a promotion whose conditions fail is not passed over but not applicable",
       [](Promotion&, Promotion& o) { o.min_amount = Amount(99900000); },
       {{"general", -1, 20000}},
       {}},
      {"nothing of the category in the cart: the owner's grants nothing and says nothing",
       [](Promotion&, Promotion& o) { o.category_ids = "cat-otra"; },
       {{"general", -1, 20000}},
       {}},
  };
  for (const Case& c : cases) {
    // Names the case in failure messages. A failed ASSERT in the loop ends the whole test, so the
    // cases after it do not run.
    SCOPED_TRACE(c.name);
    auto repo = std::make_shared<FakeEnginePromotions>();
    Promotion general = Promo("general", "percentage", 10);
    general.name = "10% Descuento General";
    general.priority = 1;
    // Priority and stackable stay at their defaults, which puts it behind the general one unless
    // the case changes that.
    Promotion owner = Promo("owner", "percentage", 15);
    owner.name = "Walk 15% almacén";
    owner.category_ids = "cat-almacen";
    if (c.change) c.change(general, owner);
    repo->promotions = {general, owner};
    PromotionEngine engine{repo};
    PromotionContext ctx;
    ctx.cart =
        CartOf({Line("arroz", 100000, 1, "cat-almacen"), Line("fideos", 100000, 1, "cat-almacen")});
    ctx.now = promo_test::LocalAt(2024, 6, 3, 12, 0);
    auto got = engine.Evaluate(ctx);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    Granted granted;
    for (const AppliedDiscount& d : got->applied) {
      granted.emplace_back(d.promotion_id, d.item_index, d.discount.Value());
    }
    EXPECT_EQ(granted, c.granted);
    Passed passed;
    // Each entry pairs the id of the promotion left out with the display name of the granted one
    // that blocked it.
    for (const auto& p : got->passed_over) passed.emplace_back(p.promotion_id, p.reason, p.by_name);
    EXPECT_EQ(passed, c.passed);
  }
}

}  // namespace
