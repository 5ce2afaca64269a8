// The conditions of a single promotion: dates, usage limits, VIP, weekdays and the daily
// window (on the shop's local clock, in two zones), and the conditions tied to a type.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "service/promo/promo_fixtures.h"
#include "service/promo/promotion_engine.h"

namespace {

using pos::Duration;
using pos::Time;
using pos::domain::Promotion;
using pos::money::Amount;
using pos::service::PromotionContext;
using pos::service::PromotionEngine;
using promo_test::CartOf;
using promo_test::FakeEnginePromotions;
using promo_test::Line;
using promo_test::LocalAt;
using promo_test::Promo;

// Runs each test once per zone listed at the end of the file. SetUp makes the parameter the shop's
// zone, so the same wall-clock cases must give the same answers in both. Tests put usage data into
// repo, build a promotion and a context, and ask engine about them, mostly through Check.
class ConditionsTest : public testing::TestWithParam<const char*> {
 public:
  void SetUp() override { promo_test::SetZone(GetParam()); }
  // Goes back to UTC after each test, so the zone of the last parameter does not carry over to
  // tests that set none.
  void TearDown() override { promo_test::SetZone("UTC"); }

  // Shared with the engine, so what a test writes into the fake later, such as customer_uses or
  // fail_count, is seen by the next call. It has to stay declared above engine, because members
  // are initialized in declaration order and engine takes this pointer.
  std::shared_ptr<FakeEnginePromotions> repo = std::make_shared<FakeEnginePromotions>();
  PromotionEngine engine{repo};

  // For tests that expect an answer and no error. An error is recorded as a test failure and then
  // read as false, so a caller that expects false still fails instead of passing by accident.
  bool Applies(const Promotion& p, const PromotionContext& ctx) {
    auto got = engine.IsApplicable(p, ctx);
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().Message());
    return got.value_or(false);
  }
};

// One row of a table for Check. promo and ctx are edits to a fresh promotion and a fresh context;
// nullptr leaves that side as Check built it. want is the expected answer of IsApplicable.
struct Case {
  const char* name;
  std::function<void(Promotion&)> promo;
  std::function<void(PromotionContext&)> ctx;
  bool want;
};

// One line of 1000000 hundredths and quantity 1, so the cart is worth exactly 1000000. The
// minimum-amount cases lean on that figure: a minimum of 1000000 is met and 1000001 is missed.
// Customer, payment, code and VIP flag keep their defaults.
PromotionContext At(Time now) {
  PromotionContext ctx;
  ctx.cart = CartOf({Line("a", 1000000, 1)});
  ctx.now = now;
  return ctx;
}

// Judges each case with a new promotion and a new context, so no row sees the edits of an earlier
// one. The type applies to the whole table, which is why tests call this once per type. The
// promotion id is "c", and customer_uses entries must use that id to count.
void Check(ConditionsTest* t, const std::vector<Case>& cases, const char* type = "percentage") {
  (void)t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Promotion p = Promo("c", type, 10);
    if (c.promo) c.promo(p);
    // Monday 3 June 2024, 12:00 on the shop's clock, unless the case moves it.
    PromotionContext ctx = At(LocalAt(2024, 6, 3, 12, 0));
    if (c.ctx) c.ctx(ctx);
    auto got = t->engine.IsApplicable(p, ctx);
    // A failed ASSERT returns from Check, so the remaining rows of this table are skipped while
    // the calling test goes on to its next table. A wrong answer below is an EXPECT and lets the
    // other rows run.
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

// Keeps the pointer and not a copy of the text, which is fine for the string literals passed here.
// A temporary string's buffer would be gone by the time the case runs.
auto Days(const char* days) {
  return [days](Promotion& p) { p.days_of_week = days; };
}
// Day 6 becomes 2 + 6 = 8 June, a Saturday. The local time is worked out when the case runs, after
// SetUp has chosen the zone, so the wall-clock time is the same in both runs.
auto On(int day, int h = 12, int m = 0, int s = 0) {
  // 3 June 2024 is a Monday: day 1 is Monday ... day 7 is Sunday 9 June.
  return [=](PromotionContext& c) { c.now = LocalAt(2024, 6, 2 + day, h, m, s); };
}
// An empty string stands for a missing end, which is how the half-open windows below are written.
auto Window(const char* from, const char* to) {
  return [=](Promotion& p) {
    p.time_start = from;
    p.time_end = to;
  };
}

// Days count from 1 for Monday to 7 for Sunday, so 0 matches neither Sunday nor Monday. Entries
// are judged one by one: blanks are trimmed, and "lunes" or an empty entry is skipped without
// spoiling the 3 after it. In the UTC case, Sunday 23:30 in Santiago is already 03:30 on Monday in
// UTC, so reading the weekday without converting to the shop's zone would give the wrong day
// there.
TEST_P(ConditionsTest, WeekdaysOnTheLocalCalendar) {
  Check(this, {
                  {"6,7 on Saturday", Days("6,7"), On(6), true},
                  {"6,7 on Sunday", Days("6,7"), On(7), true},
                  {"6,7 on Friday", Days("6,7"), On(5), false},
                  {"7 on Sunday", Days("7"), On(7), true},
                  {"7 on Saturday", Days("7"), On(6), false},
                  {"0 is no day: Sunday", Days("0"), On(7), false},
                  {"0 is no day: Monday", Days("0"), On(1), false},
                  {"blanks around 1 and 2: Monday", Days(" 1 , 2 "), On(1), true},
                  {"blanks around 1 and 2: Tuesday", Days(" 1 , 2 "), On(2), true},
                  {"blanks around 1 and 2: Wednesday", Days(" 1 , 2 "), On(3), false},
                  {"an unreadable entry never matches, the others still do", Days("lunes,,3"),
                   On(3), true},
                  {"an unreadable entry alone", Days("lunes"), On(1), false},
                  {"Sunday at 23:59:59 is still Sunday", Days("7"), On(7, 23, 59, 59), true},
                  {"Monday at 00:00 is Monday", Days("1"), On(1, 0, 0), true},
                  {"a moment given in UTC is judged on the local clock", Days("7"),
                   [](PromotionContext& c) { c.now = LocalAt(2024, 6, 9, 23, 30).UTC(); }, true},
                  {"empty days: every day", Days(""), On(4), true},
              });
  // The same empty list means the opposite for this type: a percentage promotion without days runs
  // on all of them, a day_of_week promotion on none.
  Check(this, {{"a weekday promotion without days never applies", Days(""), On(1), false}},
        "day_of_week");
}

// Seconds are dropped before comparing and both ends belong to the window, so 19:00:59 is inside
// 17:00 to 19:00 and 19:01 is outside. A start later than the end wraps past midnight: 22:00 to
// 02:00 accepts 23:30 and, on the next date, 00:00 up to 02:00. Equal ends leave a window of one
// minute.
TEST_P(ConditionsTest, DailyWindowInclusiveToTheMinute) {
  Check(this,
        {
            {"17-19 at 17:00", Window("17:00", "19:00"), On(1, 17, 0), true},
            {"17-19 at 16:59:59", Window("17:00", "19:00"), On(1, 16, 59, 59), false},
            {"17-19 at 19:00", Window("17:00", "19:00"), On(1, 19, 0), true},
            {"17-19 at 19:00:59", Window("17:00", "19:00"), On(1, 19, 0, 59), true},
            {"17-19 at 19:01", Window("17:00", "19:00"), On(1, 19, 1), false},
            {"22-02 at 23:30", Window("22:00", "02:00"), On(1, 23, 30), true},
            {"22-02 at 00:00", Window("22:00", "02:00"), On(2, 0, 0), true},
            {"22-02 at 02:00", Window("22:00", "02:00"), On(2, 2, 0), true},
            {"22-02 at 02:01", Window("22:00", "02:00"), On(2, 2, 1), false},
            {"22-02 at 21:59", Window("22:00", "02:00"), On(1, 21, 59), false},
            {"10-10 during that minute", Window("10:00", "10:00"), On(1, 10, 0, 30), true},
            {"10-10 a minute later", Window("10:00", "10:00"), On(1, 10, 1), false},
            {"a UTC moment is read on the local clock", Window("17:00", "19:00"),
             [](PromotionContext& c) { c.now = LocalAt(2024, 6, 3, 18, 0).UTC(); }, true},
            {"one end missing: no window for other types", Window("17:00", ""), On(1, 3, 0), true},
        });
  // A time_range promotion needs both ends. With one missing it is refused even at 18:00, while
  // the percentage case above ignores the half window and applies at 03:00.
  Check(this,
        {
            {"happy hour inside", Window("17:00", "19:00"), On(1, 18, 0), true},
            {"happy hour without an end never applies", Window("17:00", ""), On(1, 18, 0), false},
            {"happy hour without a start never applies", Window("", "19:00"), On(1, 18, 0), false},
        },
        "time_range");
}

TEST_P(ConditionsTest, DatesLimitsAndCustomer) {
  // The same instant Check puts into each context, so the date cases sit exactly on the bound or
  // one second beyond it.
  const Time now = LocalAt(2024, 6, 3, 12, 0);
  auto from = [](Time t) { return [t](Promotion& p) { p.valid_from = t; }; };
  auto until = [](Time t) { return [t](Promotion& p) { p.valid_until = t; }; };
  // Keyed by promotion id and customer id. cli-1 has used promotion "c" once, which exhausts a
  // limit of 1; cli-2 has no entry and passes.
  repo->customer_uses[{"c", "cli-1"}] = 1;
  auto customer = [](const char* id) { return [id](PromotionContext& c) { c.customer_id = id; }; };
  auto per_customer = [](Promotion& p) { p.usage_limit_per_customer = 1; };
  // Limits refuse once the count reaches them: 5 of 5 is out and 4 of 5 still applies. A usage
  // limit left at its default does not restrict, even after 1000 uses. The per-customer limit is
  // passed over when the sale has no customer.
  Check(this,
        {
            {"valid from now (inclusive)", from(now), nullptr, true},
            {"valid from a second later", from(now.Add(Duration::Seconds(1))), nullptr, false},
            {"valid until now (inclusive)", until(now), nullptr, true},
            {"valid until a second before", until(now.Add(Duration::Seconds(-1))), nullptr, false},
            {"usage 5 of 5", [](Promotion& p) { p.usage_limit = 5, p.usage_count = 5; }, nullptr,
             false},
            {"usage 4 of 5", [](Promotion& p) { p.usage_limit = 5, p.usage_count = 4; }, nullptr,
             true},
            {"no limit, many uses", [](Promotion& p) { p.usage_count = 1000; }, nullptr, true},
            {"per customer: used once already", per_customer, customer("cli-1"), false},
            {"per customer: another customer", per_customer, customer("cli-2"), true},
            {"per customer: a sale without customer", per_customer, nullptr, true},
            {"VIP required, not VIP", [](Promotion& p) { p.require_vip = true; }, nullptr, false},
            {"VIP required, VIP", [](Promotion& p) { p.require_vip = true; },
             [](PromotionContext& c) { c.is_vip = true; }, true},
            {"minimum reached exactly", [](Promotion& p) { p.min_amount = Amount(1000000); },
             nullptr, true},
            {"minimum missed by one hundredth",
             [](Promotion& p) { p.min_amount = Amount(1000001); }, nullptr, false},
            {"a code or a method on another type plays no part",
             [](Promotion& p) { p.promo_code = "X", p.payment_method = "debit"; }, nullptr, true},
        });
}

TEST_P(ConditionsTest, ConditionsTiedToTheirType) {
  auto method = [](const char* m) { return [m](PromotionContext& c) { c.payment_method = m; }; };
  auto needs = [](const char* m) { return [m](Promotion& p) { p.payment_method = m; }; };
  // The method is compared as written, so "Debit" does not match "debit". Two empty texts are
  // equal, so a promotion that names no method applies to a sale that has none.
  Check(this,
        {
            {"same method", needs("debit"), method("debit"), true},
            {"another method", needs("debit"), method("cash"), false},
            {"no payment known yet", needs("debit"), nullptr, false},
            {"method compared exactly", needs("debit"), method("Debit"), false},
            {"both empty", needs(""), nullptr, true},
        },
        "payment_method");
  auto code = [](const char* c) { return [c](PromotionContext& x) { x.promo_code = c; }; };
  auto has = [](Promotion& p) { p.promo_code = "BIENVENIDA"; };
  // Unlike the payment method, the code is compared without regard to letter case.
  Check(this,
        {
            {"same code", has, code("BIENVENIDA"), true},
            {"letter case ignored", has, code("bienvenida"), true},
            {"no code typed", has, nullptr, false},
            {"another code", has, code("OTRO"), false},
        },
        "promo_code");
  Check(this,
        {
            {"no customer", nullptr, nullptr, false},
            {"a customer", nullptr, [](PromotionContext& c) { c.customer_id = "cli-1"; }, true},
        },
        "customer");
}

// A cart left out is told which condition left it out: the first one judged that fails.
// The first unmet condition is named; of them, the ones no sale at that moment can meet
// (dates, usage limit, weekdays, daily window) are also told apart from what the sale may
// still meet (its customer, payment, lines and amount).
TEST_P(ConditionsTest, TheFirstUnmetConditionIsNamed) {
  using enum pos::service::UnmetCondition;
  using Unmet = std::optional<pos::service::UnmetCondition>;
  // Two uses, to match the per-customer limit of 2 in the table below.
  repo->customer_uses[{"c", "cli-1"}] = 2;
  // want is the answer for this promotion in this context; for_any_sale is the answer from the
  // promotion and the time alone. An empty Unmet means that nothing stands in the way.
  struct Named {
    const char* name;
    const char* type;
    std::function<void(Promotion&)> promo;
    std::function<void(PromotionContext&)> ctx;
    Unmet want;
    Unmet for_any_sale;
  };
  const Time now = LocalAt(2024, 6, 3, 12, 0);  // a Monday
  // The order of judging shows where two conditions fail together. Weekend and evening on a Monday
  // noon gives kDays, so days come before hours. VIP and weekend gives kVIP for this sale, but
  // kDays for any sale, because a VIP customer would still be refused today.
  const std::vector<Named> cases = {
      {"all conditions hold", "percentage", nullptr, nullptr, Unmet(), Unmet()},
      {"ended", "percentage", [&](Promotion& p) { p.valid_until = now.Add(Duration::Hours(-1)); },
       nullptr, kValidity, kValidity},
      {"not started", "percentage",
       [&](Promotion& p) { p.valid_from = now.Add(Duration::Hours(1)); }, nullptr, kValidity,
       kValidity},
      {"used up", "percentage", [](Promotion& p) { p.usage_limit = 3, p.usage_count = 3; }, nullptr,
       kUsageLimit, kUsageLimit},
      {"used up by this customer", "percentage",
       [](Promotion& p) { p.usage_limit_per_customer = 2; },
       [](PromotionContext& c) { c.customer_id = "cli-1"; }, kCustomerUsageLimit, Unmet()},
      {"VIP only", "percentage", [](Promotion& p) { p.require_vip = true; }, nullptr, kVIP,
       Unmet()},
      {"weekends only", "percentage", Days("6,7"), nullptr, kDays, kDays},
      {"a weekday promotion without days", "day_of_week", nullptr, nullptr, kDays, kDays},
      {"evenings only", "percentage", Window("18:00", "23:00"), nullptr, kHours, kHours},
      {"happy hour without a window", "time_range", nullptr, nullptr, kHours, kHours},
      {"for debit", "payment_method", [](Promotion& p) { p.payment_method = "debit"; }, nullptr,
       kPaymentMethod, Unmet()},
      {"no code typed", "promo_code", [](Promotion& p) { p.promo_code = "X"; }, nullptr, kCode,
       Unmet()},
      {"no customer", "customer", nullptr, nullptr, kCustomer, Unmet()},
      {"below the minimum", "percentage", [](Promotion& p) { p.min_amount = Amount(1000001); },
       nullptr, kMinAmount, Unmet()},
      {"the first failing one wins: used up and below the minimum", "percentage",
       [](Promotion& p) { p.usage_limit = 1, p.usage_count = 1, p.min_amount = Amount(9000000); },
       nullptr, kUsageLimit, kUsageLimit},
      {"the first failing one wins: weekends only in the evening", "percentage",
       [](Promotion& p) { p.days_of_week = "6,7", p.time_start = "18:00", p.time_end = "23:00"; },
       nullptr, kDays, kDays},
      {"VIP only on weekends: no VIP makes it today", "percentage",
       [](Promotion& p) { p.require_vip = true, p.days_of_week = "6,7"; }, nullptr, kVIP, kDays},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.name);
    Promotion p = Promo("c", c.type, 10);
    if (c.promo) c.promo(p);
    PromotionContext ctx = At(now);
    if (c.ctx) c.ctx(ctx);
    auto got = engine.FirstUnmet(p, ctx);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
    // Ties the two entry points together: IsApplicable must say yes exactly when FirstUnmet names
    // nothing.
    EXPECT_EQ(Applies(p, ctx), !c.want.has_value());
    // Called without an engine or a context, so it can't look at customer, cart or payment. Rows
    // that fail on those expect an empty value here.
    EXPECT_EQ(PromotionEngine::FirstUnmetForAnySale(p, now), c.for_any_sale);
  }
}

TEST_P(ConditionsTest, CustomerCountFailureIsAnError) {
  // Makes the fake's customer count fail from here on; it stays set to the end of the test.
  repo->fail_count = pos::Error("db locked");
  Promotion p = Promo("c", "percentage", 10);
  p.usage_limit_per_customer = 2;
  PromotionContext ctx = At(LocalAt(2024, 6, 3, 12, 0));
  ctx.customer_id = "cli-1";
  auto got = engine.IsApplicable(p, ctx);
  ASSERT_FALSE(got.has_value());
  // The store's own error has to remain recognizable, so a failed count is not mistaken for a
  // promotion that doesn't apply.
  EXPECT_TRUE(got.error().Is(*repo->fail_count));
  ctx.customer_id = "";  // without a customer the count is never asked
  // fail_count is still set, so a count made for the empty customer would surface here as an
  // error.
  EXPECT_TRUE(Applies(p, ctx));
}

// The names are given by hand because gtest accepts only letters, digits and underscores in them,
// and "America/Santiago" has a slash.
INSTANTIATE_TEST_SUITE_P(Zones, ConditionsTest, testing::Values("America/Santiago", "UTC"),
                         [](const auto& info) {
                           // Goes by the first letter alone. A further zone needs its own name
                           // here, since the names within a suite must be unique.
                           return std::string(info.param[0] == 'U' ? "UTC" : "Santiago");
                         });

}  // namespace
