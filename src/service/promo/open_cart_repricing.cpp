/*
 * Prices the open carts twice at one frozen moment, once with the promotions as they were and once
 * with the live engine, and hands CartService the old price where the two charge differently. The
 * old side is a temporary pipeline over a snapshot of the earlier promotions. Nothing is written
 * for a cart whose charge stays the same.
 */
#include "service/promo/open_cart_repricing.h"

#include "service/promo/pricing_pipeline.h"
#include "service/promo/promotion_snapshot.h"

namespace pos::service {

OpenCartRepricing::OpenCartRepricing(std::shared_ptr<CartService> carts,
                                     std::shared_ptr<const PromotionEngine> live,
                                     std::shared_ptr<domain::PromotionRepository> store,
                                     Clock clock,
                                     std::shared_ptr<domain::CustomerRepository> customers)
    : carts_(std::move(carts)),
      live_(std::move(live)),
      store_(std::move(store)),
      clock_(std::move(clock)),
      customers_(std::move(customers)) {}

int64_t OpenCartRepricing::PromotionsChanged(
    const std::shared_ptr<const std::vector<domain::Promotion>>& before) {
  if (!before || !carts_ || !live_) return 0;
  auto open = carts_->OpenCarts();
  if (open.empty()) return 0;
  // Both prices at one moment, so that only the promotions tell them apart.
  const Time now = clock_();
  const Clock at = [now] { return now; };
  const PricingPipeline was(
      std::make_shared<const PromotionEngine>(std::make_shared<PromotionSnapshot>(before, store_)),
      at, customers_);
  const PricingPipeline is(live_, at, customers_);
  int64_t repriced = 0;
  for (auto& [key, cart] : open) {
    auto then = was.PriceCart(cart);
    auto fresh = is.PriceCart(cart);
    // A cart that cannot be priced is left to the checkout, which reports why.
    if (!then || !fresh) continue;
    // Both sides get the cart's own version, so the comparison can differ only by what is charged.
    CartPrice old_price = PriceOf(then->command, cart.version);
    if (old_price.ChargesAlike(PriceOf(fresh->command, cart.version))) continue;
    // Only carts that MarkRepriced accepts are counted.
    if (carts_->MarkRepriced(key, std::move(old_price))) ++repriced;
  }
  return repriced;
}

}  // namespace pos::service
