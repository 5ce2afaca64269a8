// The fourteen default promotions and their all-or-nothing restore.
#include <gtest/gtest.h>

#include <set>

#include "core/checkout/promotion_bounds.h"
#include "service/promo/default_catalog.h"
#include "service/promo/promo_fixtures.h"
#include "service/promo/promotion_engine.h"

namespace {

using pos::Time;
using pos::domain::Promotion;
using pos::money::Amount;
using pos::service::DefaultPromotionCatalog;
using pos::service::ResetPromotionsToDefaults;

// One expected row of the catalog, compared by position. The unit of value follows the type: 15 on
// a time_range row is a percentage, 99000 on the second_unit_price row is $990 in hundredths.
struct Want {
  const char* name;
  const char* type;
  int64_t priority, buy, get, value;
  bool stackable;
};

TEST(DefaultPromotionCatalogTest, FourteenInactiveExamplesInOrder) {
  promo_test::SetZone("America/Santiago");
  // A fixed moment, so the end of validity can be compared as text: one year after 10 May 2024
  // 09:30.
  const Time now = promo_test::LocalAt(2024, 5, 10, 9, 30);
  std::vector<Promotion> got = DefaultPromotionCatalog(now);
  const std::vector<Want> want = {
      {"2x1 (lleva 2, paga 1)", "buy_x_get_y", 100, 1, 1, 100, false},
      {"3x2 (lleva 3, paga 2)", "buy_x_get_y", 100, 2, 1, 100, false},
      {"Segunda unidad al 50%", "buy_x_get_y", 95, 1, 1, 50, false},
      {"Segunda unidad a $990", "second_unit_price", 95, 1, 1, 99000, false},
      {"3 x $5.000 (precio fijo)", "n_for_price", 90, 3, 0, 500000, false},
      {"Pack a precio fijo", "pack_price", 90, 0, 0, 999000, false},
      {"Descuento por cantidad (4+ unidades = 15%)", "quantity_discount", 85, 4, 0, 15, false},
      {"10% de descuento", "percentage", 60, 0, 0, 10, false},
      {"$1.000 de descuento (mín. $10.000)", "fixed_amount", 60, 0, 0, 100000, false},
      {"Happy hour 17:00\u201319:00 (15%)", "time_range", 40, 0, 0, 15, true},
      {"Lunes y martes 10%", "day_of_week", 40, 0, 0, 10, true},
      {"Código BIENVENIDA (10%)", "promo_code", 30, 0, 0, 10, false},
      {"Cliente identificado 5%", "customer", 20, 0, 0, 5, true},
      {"Pago con débito 5%", "payment_method", 20, 0, 0, 5, true},
  };
  // Stops here on a different size, because the loop and the checks after it index got by
  // position.
  ASSERT_EQ(got.size(), want.size());
  // A set drops duplicates, so a size of 14 after the loop proves that no two promotions share an
  // id.
  std::set<std::string> ids;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    const Promotion& p = got[i];
    ids.insert(p.id);
    EXPECT_EQ(p.name, want[i].name);
    EXPECT_EQ(p.type, want[i].type);
    EXPECT_EQ(p.priority, want[i].priority);
    EXPECT_EQ(p.buy_quantity, want[i].buy);
    EXPECT_EQ(p.get_quantity, want[i].get);
    EXPECT_EQ(p.value, want[i].value);
    EXPECT_EQ(p.stackable, want[i].stackable);
    EXPECT_FALSE(p.is_active);
    EXPECT_TRUE(p.valid_from.Identical(now));
    EXPECT_TRUE(p.created_at.Identical(now));
    EXPECT_TRUE(p.updated_at.Identical(now));
    EXPECT_EQ(pos::FormatPlain(p.valid_until), "2025-05-10 09:30:00");
    EXPECT_TRUE(p.product_ids.empty() && p.category_ids.empty() && p.exclude_with.empty());
    EXPECT_TRUE(p.apply_mode.empty() && p.applies_to.empty());
    EXPECT_EQ(p.max_discount, Amount(0));
    EXPECT_EQ(p.usage_limit, 0);
    EXPECT_EQ(p.usage_count, 0);
    EXPECT_FALSE(p.require_vip);
  }
  EXPECT_EQ(ids.size(), 14u);
  // These indexes follow the rows of want: 8 is the fixed amount, 9 the happy hour, 10 the
  // weekdays, 11 the code and 13 the debit payment. Inserting or moving a row means changing them
  // and the two exceptions in the loop below. The minimum of 1000000 is the $10.000 in the name of
  // row 8.
  EXPECT_EQ(got[8].min_amount, Amount(1000000));
  EXPECT_EQ(got[9].time_start, "17:00");
  EXPECT_EQ(got[9].time_end, "19:00");
  EXPECT_EQ(got[10].days_of_week, "1,2");
  EXPECT_EQ(got[11].promo_code, "BIENVENIDA");
  EXPECT_EQ(got[11].usage_limit_per_customer, 1);
  EXPECT_EQ(got[13].payment_method, "debit");
  // The other direction: a minimum or a per-customer limit must not slip into a row that doesn't
  // advertise one.
  for (size_t i = 0; i < got.size(); ++i) {
    if (i != 8) {
      EXPECT_EQ(got[i].min_amount, Amount(0)) << i;
    }
    if (i != 11) {
      EXPECT_EQ(got[i].usage_limit_per_customer, 0) << i;
    }
  }
  promo_test::SetZone("UTC");
}

// The examples the console recreates are stored through the same bounds as any promotion.
TEST(DefaultPromotionCatalogTest, EveryExampleIsWithinThePromotionBounds) {
  // An example changed to a value that CheckPromotion refuses fails here by name.
  for (const Promotion& p : DefaultPromotionCatalog(Time::Now())) {
    auto st = pos::checkout::CheckPromotion(p);
    EXPECT_TRUE(st) << p.name << ": " << st.error().Message();
  }
}

// The year is counted on the calendar and not as 365 days: from 31 December 2023 to 31 December
// 2024 is 366 days. A date missing in the target year rolls forward, so 29 February 2024 ends on 1
// March 2025.
TEST(DefaultPromotionCatalogTest, OneCalendarYear) {
  for (const char* zone : {"America/Santiago", "UTC"}) {
    SCOPED_TRACE(zone);
    promo_test::SetZone(zone);
    struct Case {
      Time from;
      const char* until;
    };
    // Built inside the loop because LocalAt depends on the zone just set. The FromUnix case
    // expects 12:00 under both zones, so the end keeps the zone of the time passed in and is not
    // moved to the shop's zone.
    const Case cases[] = {
        {promo_test::LocalAt(2024, 2, 29, 10, 0), "2025-03-01 10:00:00"},
        {promo_test::LocalAt(2023, 12, 31, 23, 59, 59), "2024-12-31 23:59:59"},
        {promo_test::LocalAt(2024, 8, 15, 0, 0), "2025-08-15 00:00:00"},
        {Time::FromUnix(1709208000), "2025-03-01 12:00:00"},  // 2024-02-29 12:00 UTC
    };
    for (const Case& c : cases) {
      // Looking at the first promotion is enough here; the test above checks the end date of all
      // fourteen.
      Time until = DefaultPromotionCatalog(c.from)[0].valid_until;
      EXPECT_EQ(pos::FormatPlain(until), c.until);
      EXPECT_EQ(until.Zone().empty(), false);
    }
  }
  promo_test::SetZone("UTC");
}

TEST(ResetPromotionsToDefaultsTest, ReplacesEverythingInOneCall) {
  auto repo = std::make_shared<promo_test::FakeEnginePromotions>();
  repo->promotions = {promo_test::Promo("old-1", "percentage", 5),
                      promo_test::Promo("old-2", "percentage", 5)};
  int calls = 0;
  // Stands in for the store: swaps the whole list in one step and returns how many promotions were
  // there before. That number is what comes back as deleted.
  auto replace_all = [&](const std::vector<Promotion>& list) -> pos::Result<int64_t> {
    ++calls;
    int64_t removed = static_cast<int64_t>(repo->promotions.size());
    repo->promotions = list;
    return removed;
  };
  const Time now = Time::Now();
  auto first = ResetPromotionsToDefaults(replace_all, now);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->deleted, 2);
  EXPECT_EQ(first->created, 14);
  std::vector<Promotion> after_first = repo->promotions;
  ASSERT_EQ(after_first.size(), 14u);

  // The second reset removes the 14 from the first and uses the same now. Two calls in total show
  // that each reset goes to the store once.
  auto second = ResetPromotionsToDefaults(replace_all, now);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->deleted, 14);
  EXPECT_EQ(calls, 2);
  // The same catalog at the same moment still gets new ids, so an id can't be derived from the
  // position and the time alone.
  for (size_t i = 0; i < 14; ++i) EXPECT_NE(repo->promotions[i].id, after_first[i].id);

  // Nothing is active afterwards, so nothing is granted until an administrator says so.
  pos::service::PromotionEngine engine(repo);
  pos::service::PromotionContext ctx;
  // Four units, a known customer and a debit payment are what several of the examples ask for, yet
  // nothing may be applied.
  ctx.cart = promo_test::CartOf({promo_test::Line("a", 2000000, 4)});
  ctx.customer_id = "cli";
  ctx.payment_method = "debit";
  auto result = engine.Evaluate(ctx);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->applied.empty());
}

TEST(ResetPromotionsToDefaultsTest, AFailureComesBackUnchanged) {
  const pos::Error boom("creating promotion \"3x2 (lleva 3, paga 2)\": disk full");
  // Fails without touching anything. The reset must hand this error back in place of the deleted
  // and created counts.
  auto replace_all = [&](const std::vector<Promotion>&) -> pos::Result<int64_t> {
    return std::unexpected(boom);  // the store rolled back
  };
  auto got = ResetPromotionsToDefaults(replace_all, Time::Now());
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(boom));
}

}  // namespace
