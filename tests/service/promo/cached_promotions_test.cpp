// The active promotions held in memory: served from memory between writes, read again after
// every write made through the cache or reported to it, and never kept from a failed read.
#include "service/promo/cached_promotions.h"

#include <gtest/gtest.h>

#include <functional>

#include "promo_fixtures.h"

namespace pos::service {
namespace {

using promo_test::FakeEnginePromotions;

domain::Promotion Promo(const std::string& id, bool active = true) {
  domain::Promotion p;
  p.id = id;
  p.name = "Promo " + id;
  p.is_active = active;
  return p;
}

std::vector<std::string> Ids(const Result<std::vector<domain::Promotion>>& list) {
  std::vector<std::string> out;
  if (!list) return {"error: " + list.error().Message()};
  for (const auto& p : *list) out.push_back(p.id + "/" + std::to_string(p.usage_count));
  return out;
}

TEST(CachedPromotionsTest, WritesThroughTheCacheAreSeenAtOnce) {
  auto inner = std::make_shared<FakeEnginePromotions>();
  inner->promotions = {Promo("a")};
  CachedPromotionRepository cache(inner);
  EXPECT_EQ(Ids(cache.GetActive()), std::vector<std::string>{"a/0"});

  // The database read once: a change it makes unseen stays unseen until a write.
  inner->promotions.push_back(Promo("hidden"));
  EXPECT_EQ(Ids(cache.GetActive()), std::vector<std::string>{"a/0"});

  struct Step {
    const char* name;
    std::function<Status()> write;
    std::vector<std::string> active;
  };
  domain::Promotion off = Promo("a", false);
  const Step steps[] = {
      {"create", [&] { return cache.Create(Promo("b")); }, {"a/0", "b/0", "hidden/0"}},
      {"usage", [&] { return cache.IncrementUsage("b"); }, {"a/0", "b/1", "hidden/0"}},
      {"customer use",
       [&] { return cache.RecordCustomerUsage("b", "cust", "sale-1"); },
       {"a/0", "b/2", "hidden/0"}},
      {"update", [&] { return cache.Update(off); }, {"b/2", "hidden/0"}},
      {"delete", [&] { return cache.Delete("hidden"); }, {"b/2"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.write());
    EXPECT_EQ(Ids(cache.GetActive()), s.active);
  }

  // A write made elsewhere (the sale store's counters) is reported.
  inner->promotions.push_back(Promo("c"));
  cache.Invalidate();
  EXPECT_EQ(Ids(cache.GetActive()), (std::vector<std::string>{"b/2", "c/0"}));
}

TEST(CachedPromotionsTest, AFailedReadIsNotKept) {
  auto inner = std::make_shared<FakeEnginePromotions>();
  inner->promotions = {Promo("a")};
  inner->fail_get_active = Error("database is locked");
  CachedPromotionRepository cache(inner);
  EXPECT_EQ(Ids(cache.GetActive()), std::vector<std::string>{"error: database is locked"});
  inner->fail_get_active.reset();
  EXPECT_EQ(Ids(cache.GetActive()), std::vector<std::string>{"a/0"});
}

// Each change is told with the promotions held until then (what the screens priced with), or
// with none when nothing was read since the change before.
TEST(CachedPromotionsTest, EveryChangeIsToldWithWhatWasHeld) {
  auto inner = std::make_shared<FakeEnginePromotions>();
  inner->promotions = {Promo("a")};
  CachedPromotionRepository cache(inner);
  std::vector<std::string> told;
  cache.OnChange([&](const std::shared_ptr<const std::vector<domain::Promotion>>& before) {
    std::string held = before ? "held:" : "none";
    if (before) {
      for (const auto& p : *before) held += p.id;
    }
    told.push_back(held);
  });
  ASSERT_TRUE(cache.GetActive());
  ASSERT_TRUE(cache.Update(Promo("a", false)));
  ASSERT_TRUE(cache.Create(Promo("b")));
  EXPECT_EQ(Ids(cache.GetActive()), std::vector<std::string>{"b/0"});
  cache.Invalidate();
  EXPECT_EQ(told, (std::vector<std::string>{"held:a", "none", "held:b"}));
}

}  // namespace
}  // namespace pos::service
