// A change of the promotions made elsewhere moves an open cart to a new version when, and only
// when, it changes what the cart costs; the cart keeps what it cost before, so a payment from a
// screen that showed that price can be told what changed.
#include "service/promo/open_cart_repricing.h"

#include <gtest/gtest.h>

#include <functional>

#include "service/cart/cart_service.h"
#include "service/promo/cached_promotions.h"
#include "service/promo/pricing_pipeline.h"
#include "service/promo/promo_fixtures.h"
#include "service/promo/promotion_snapshot.h"

namespace pos::service {
namespace {

using promo_test::FakeEnginePromotions;
using promo_test::Promo;

constexpr char kKey[] = "default";

// The till's wiring: the cache in front of the store tells the repricer of every change.
struct Till {
  std::shared_ptr<FakeEnginePromotions> store = std::make_shared<FakeEnginePromotions>();
  std::shared_ptr<CachedPromotionRepository> cache =
      std::make_shared<CachedPromotionRepository>(store);
  std::shared_ptr<PromotionEngine> engine = std::make_shared<PromotionEngine>(cache);
  std::shared_ptr<CartService> carts = std::make_shared<CartService>();
  OpenCartRepricing repricing{carts, engine, cache};
  PricingPipeline screen{engine};

  Till() {
    domain::Promotion general = Promo("gen", "percentage", 10);
    general.name = "10% Descuento General";
    domain::Promotion code = Promo("cod", "promo_code", 15);
    code.name = "Quince con código";
    code.promo_code = "QUINCE";
    store->promotions = {general, code};
    cache->OnChange([this](const auto& before) { repricing.PromotionsChanged(before); });
  }
  void AddSandwich() {
    domain::Product p;
    p.id = "sandwich";
    p.name = "Sándwich";
    p.price = money::Amount::FromPesos(4500);
    p.is_active = true;
    ASSERT_TRUE(carts->AddItem(kKey, p, 1, {}, {}, ""));
  }
  // What the screen shows now (and so what the cache holds).
  money::Amount Shown() {
    auto priced = screen.PriceCart(carts->GetCart(kKey));
    EXPECT_TRUE(priced.has_value());
    return priced ? priced->command.cart->total : money::Amount(-1);
  }
  domain::Promotion Stored(const std::string& id) { return *store->GetByID(id); }
};

TEST(OpenCartRepricingTest, AChangeThatRepricesTheCartMovesItsVersion) {
  struct Case {
    const char* name;
    bool with_code;
    std::function<Status(Till&)> change;
    bool moves;
    int64_t then_pesos;  // the total kept as shown before, when it moves
  };
  const std::vector<Case> cases = {
      {"switched off", false,
       [](Till& t) {
         domain::Promotion p = t.Stored("gen");
         p.is_active = false;
         return t.cache->Update(p);
       },
       true, 4050},
      {"raised to 50 %", false,
       [](Till& t) {
         domain::Promotion p = t.Stored("gen");
         p.value = 50;
         return t.cache->Update(p);
       },
       true, 4050},
      {"deleted", false, [](Till& t) { return t.cache->Delete("gen"); }, true, 4050},
      {"a held code's promotion deleted", true, [](Till& t) { return t.cache->Delete("cod"); },
       true, 3375},
      {"a new promotion weighed first", false,
       [](Till& t) {
         domain::Promotion p = Promo("nueva", "fixed_amount", 100000);
         p.priority = 50;
         return t.cache->Create(p);
       },
       true, 4050},
      {"renamed only: the price stays", false,
       [](Till& t) {
         domain::Promotion p = t.Stored("gen");
         p.name = "Diez general";
         return t.cache->Update(p);
       },
       false, 0},
      {"a promotion the cart does not reach", false,
       [](Till& t) {
         domain::Promotion p = Promo("grande", "percentage", 20);
         p.min_amount = money::Amount::FromPesos(100000);
         return t.cache->Create(p);
       },
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Till t;
    t.AddSandwich();
    if (c.with_code) {
      ASSERT_TRUE(t.carts->ApplyPromoCode(kKey, "QUINCE", money::Amount()));
    }
    ASSERT_TRUE(t.Shown().IsPositive());
    const Cart before = t.carts->GetCart(kKey);
    ASSERT_TRUE(c.change(t));
    const Cart after = t.carts->GetCart(kKey);
    if (!c.moves) {
      EXPECT_EQ(after.version, before.version);
      EXPECT_TRUE(after.repriced_from.empty());
      continue;
    }
    EXPECT_EQ(after.version, before.version + 1);
    ASSERT_EQ(after.repriced_from.size(), 1u);
    const CartPrice& then = after.repriced_from[0];
    EXPECT_EQ(then.version, before.version);
    EXPECT_EQ(then.total, money::Amount::FromPesos(c.then_pesos));
    ASSERT_FALSE(then.promotions.empty());
    // The lines keep what they had.
    EXPECT_EQ(after.items.size(), 1u);
    EXPECT_EQ(after.subtotal, before.subtotal);
  }
}

// Each re-pricing keeps the price of the version before it, until the cart's own next change;
// a cart being paid, or never priced since the last change, is left alone.
TEST(OpenCartRepricingTest, RepricingsPileUpUntilTheCartChangesItself) {
  Till t;
  t.AddSandwich();
  ASSERT_EQ(t.Shown(), money::Amount::FromPesos(4050));
  domain::Promotion p = t.Stored("gen");
  p.value = 20;
  ASSERT_TRUE(t.cache->Update(p));
  p.value = 30;
  ASSERT_TRUE(t.cache->Update(p));
  p.is_active = false;
  ASSERT_TRUE(t.cache->Update(p));
  Cart cart = t.carts->GetCart(kKey);
  ASSERT_EQ(cart.repriced_from.size(), 3u);
  const int64_t pesos[] = {4050, 3600, 3150};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cart.repriced_from[i].total, money::Amount::FromPesos(pesos[i]));
    EXPECT_EQ(cart.repriced_from[i].version, cart.repriced_from[0].version + i);
  }
  EXPECT_EQ(cart.version, cart.repriced_from[2].version + 1);
  // Promotions nobody priced since the last change leave nothing to compare.
  EXPECT_EQ(t.repricing.PromotionsChanged(nullptr), 0);
  EXPECT_EQ(t.carts->GetCart(kKey).version, cart.version);

  // While the cart is being paid its version stays: the checkout charges what it priced.
  ASSERT_TRUE(t.carts->TryBeginCheckout(kKey));
  ASSERT_EQ(t.Shown(), money::Amount::FromPesos(4500));
  p.is_active = true;
  ASSERT_TRUE(t.cache->Update(p));
  EXPECT_EQ(t.carts->GetCart(kKey).version, cart.version);
  t.carts->EndCheckout(kKey);

  // The cart's own change: the screen drawing it shows the new price.
  auto changed = t.carts->UpdateQuantity(kKey, 0, 2);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->repriced_from.empty());
}

// The promotions as they were answer the engine as the store did: active ones only, a code
// whatever its case and blanks, and nothing written.
TEST(OpenCartRepricingTest, ASnapshotAnswersAsTheStoreDid) {
  auto store = std::make_shared<FakeEnginePromotions>();
  domain::Promotion code = Promo("cod", "promo_code", 15);
  code.promo_code = "Quince";
  auto active = std::make_shared<const std::vector<domain::Promotion>>(
      std::vector<domain::Promotion>{Promo("gen", "percentage", 10), code});
  PromotionSnapshot snapshot(active, store);
  ASSERT_TRUE(snapshot.GetByCode(" qUINCE "));
  EXPECT_EQ(snapshot.GetByCode(" qUINCE ")->id, "cod");
  for (const char* missing : {"", "  ", "OTRO"}) {
    auto got = snapshot.GetByCode(missing);
    ASSERT_FALSE(got) << missing;
    EXPECT_TRUE(got.error().Is(domain::ErrNoRows()));
  }
  EXPECT_EQ(snapshot.GetActive()->size(), 2u);
  EXPECT_FALSE(snapshot.GetByID("nada"));
  store->customer_uses[{"cod", "cli"}] = 2;
  EXPECT_EQ(*snapshot.CountCustomerUsage("cod", "cli"), 2);
  EXPECT_FALSE(snapshot.Delete("gen"));
  EXPECT_FALSE(snapshot.IncrementUsage("gen"));
  EXPECT_EQ(snapshot.GetActive()->size(), 2u);
}

}  // namespace
}  // namespace pos::service
