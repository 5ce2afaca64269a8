// Pricing one 30-line cart against 200 active promotions of every type: the promotion engine
// alone, and the three checkout pricing steps in order. The store is in memory, so the figures
// are the engine's own cost without the database read.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/errors.h"
#include "service/cart/cart.h"
#include "service/promo/pricing.h"
#include "service/promo/promotion_engine.h"

namespace {

using pos::domain::Promotion;
using pos::money::Amount;

// Promotion store backed by one vector. Writes report success and change nothing, so each
// iteration of a benchmark meets the same promotions and usage counts as the one before.
class MemoryPromotions : public pos::domain::PromotionRepository {
 public:
  std::vector<Promotion> active;

  pos::Result<int64_t> CountCustomerUsage(const std::string&, const std::string&) override {
    return 0;
  }
  pos::Status Create(const Promotion&) override { return pos::Ok(); }
  pos::Status Delete(const std::string&) override { return pos::Ok(); }
  // Returns a copy of the whole vector, so a call made inside a timed loop adds the copying of 200
  // promotions to the figure.
  pos::Result<std::vector<Promotion>> GetActive() override { return active; }
  pos::Result<std::vector<Promotion>> GetAll() override { return active; }
  pos::Result<Promotion> GetByCode(const std::string& code) override {
    for (const auto& p : active) {
      if (p.promo_code == code) return p;
    }
    return std::unexpected(pos::domain::ErrNoRows());
  }
  // Reports no rows for every id, including those held in active.
  pos::Result<Promotion> GetByID(const std::string&) override {
    return std::unexpected(pos::domain::ErrNoRows());
  }
  pos::Status IncrementUsage(const std::string&) override { return pos::Ok(); }
  pos::Status RecordCustomerUsage(const std::string&, const std::string&,
                                  const std::string&) override {
    return pos::Ok();
  }
  pos::Status SaveApplied(const std::vector<pos::domain::AppliedPromotion>&) override {
    return pos::Ok();
  }
  pos::Status Update(const Promotion&) override { return pos::Ok(); }
};

// The index into this list is i % 12 in TwoHundredPromotions, so adding or removing a type means
// changing that 12 as well.
const char* const kTypes[] = {"percentage",        "fixed_amount", "buy_x_get_y",
                              "n_for_price",       "pack_price",   "second_unit_price",
                              "quantity_discount", "promo_code",   "payment_method",
                              "customer",          "day_of_week",  "time_range"};

// Small figures so the cart is never fully discounted and every candidate is looked at.
std::shared_ptr<MemoryPromotions> TwoHundredPromotions() {
  auto repo = std::make_shared<MemoryPromotions>();
  for (int i = 0; i < 200; ++i) {
    Promotion p;
    p.id = "promo-" + std::to_string(1000 + i);
    p.name = "Promoción " + std::to_string(i);
    // 200 is 16 x 12 + 8, so the first eight types get 17 promotions and the last four get 16.
    p.type = kTypes[i % 12];
    p.is_active = true;
    // Priorities run from 200 down to 1 without repeats, so no two promotions tie.
    p.priority = 200 - i;
    // 12 is even, so a type's place in kTypes decides this for all its promotions: percentage (0)
    // is always stackable, fixed_amount (1) never is.
    p.stackable = i % 2 == 0;
    // Starting figures given to every type; the lines below replace the value where a type needs
    // another one and add the fields that only some types use.
    p.value = 1;
    p.buy_quantity = 2;
    p.get_quantity = 1;
    if (p.type == "n_for_price" || p.type == "pack_price") p.value = 100;
    if (p.type == "second_unit_price") p.value = 90000;
    if (p.type == "payment_method") p.payment_method = "debit";
    if (p.type == "promo_code") p.promo_code = "CODE" + std::to_string(i);
    if (p.type == "day_of_week") p.days_of_week = "1,2,3,4,5,6,7";
    if (p.type == "time_range") p.time_start = "00:00", p.time_end = "23:59";
    // A third of the promotions name two products, a third one category, and the rest have no such
    // limit. For i = 27 the products are prod-27 and prod-4, as (27 + 7) % 30 is 4. The moduli 30
    // and 5 match the ids made by ThirtyLines, so each limited promotion points at something in
    // the cart.
    if (i % 3 == 0)
      p.product_ids = "prod-" + std::to_string(i % 30) + ",prod-" + std::to_string((i + 7) % 30);
    if (i % 3 == 1) p.category_ids = "cat-" + std::to_string(i % 5);
    if (i % 4 == 0) p.applies_to = "items";
    if (i % 10 == 0) p.max_discount = Amount(50000);
    // Names the next promotion in the list: promo-1025 (i = 25) excludes promo-1026. The last one,
    // i = 175, names promo-1176, which still exists.
    if (i % 25 == 0) p.exclude_with = "promo-" + std::to_string(1001 + i);
    repo->active.push_back(std::move(p));
  }
  return repo;
}

pos::checkout::Cart ThirtyLines() {
  pos::checkout::Cart cart;
  for (int i = 0; i < 30; ++i) {
    pos::checkout::CartItem item;
    item.product_id = "prod-" + std::to_string(i);
    item.product_name = "Producto " + std::to_string(i);
    item.category_id = "cat-" + std::to_string(i % 5);
    item.unit_price = Amount(100000 + 1000 * i);
    // Quantities cycle through 1, 2, 3 and 4, so the cart has lines both below and above the buy
    // quantity of 2.
    item.quantity = 1 + i % 4;
    if (i % 6 == 0) item.addons.push_back({"a", "Extra", Amount(20000), 1});
    cart.items.push_back(std::move(item));
  }
  return cart;
}

void BM_EvaluateThirtyLinesTwoHundredPromotions(benchmark::State& state) {
  pos::service::PromotionEngine engine(TwoHundredPromotions());
  pos::checkout::Cart checkout_cart = ThirtyLines();
  pos::service::PromotionContext ctx;
  ctx.cart = pos::service::CheckoutCartToPromotionCart(&checkout_cart);
  (void)pos::service::RecomputeTotals(ctx.cart);
  // Matches the method given to the seeded payment_method promotions.
  ctx.payment_method = "debit";
  ctx.customer_id = "cli-1";
  // Read once before the loop, so all iterations are priced at the same moment.
  ctx.now = pos::Time::Now();
  size_t granted = 0;
  for (auto _ : state) {
    auto result = engine.Evaluate(ctx);
    granted = result->applied.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["granted"] = static_cast<double>(granted);
}
BENCHMARK(BM_EvaluateThirtyLinesTwoHundredPromotions);

void BM_PricingStepsThirtyLinesTwoHundredPromotions(benchmark::State& state) {
  // Both extensions share this one engine, and so the same 200 promotions.
  auto engine = std::make_shared<pos::service::PromotionEngine>(TwoHundredPromotions());
  pos::service::NormalizeCartPricing normalize;
  pos::service::PromoCodePricingExtension code(engine);
  pos::service::AutoPromotionPricingExtension automatic(engine);
  pos::checkout::Command cmd;
  cmd.cart = ThirtyLines();
  cmd.cart->promo_code = "CODE7";
  cmd.customer_id = "cli-1";
  cmd.payments = {{"debit", Amount(0), ""}};
  size_t records = 0;
  for (auto _ : state) {
    // Reads from the inside out: normalising comes first, then the entered code, then the
    // automatic promotions, each step working on the command the previous one returned.
    auto priced = automatic.Apply(*code.Apply(*normalize.Apply(cmd)));
    records = priced->promotions.size();
    benchmark::DoNotOptimize(priced);
  }
  // Every granted entry becomes an applied-promotion record with an id of its own.
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_PricingStepsThirtyLinesTwoHundredPromotions);

}  // namespace
