#pragma once
// When the promotions change under an open cart (the back office switches one off, edits or
// deletes it, a restore brings others), what the cart costs may change without any change of
// its own. Each cart whose price changed moves to a new version and keeps what it cost before
// (CartService::MarkRepriced), so a payment from a screen that showed the old total is refused
// and told what changed. Carts being paid are left alone. Thread-safe.
#include <memory>
#include <vector>

#include "domain/promotions.h"
#include "domain/repositories.h"
#include "service/cart/cart_service.h"
#include "service/promo/pricing.h"
#include "service/promo/promotion_engine.h"

namespace pos::service {

class OpenCartRepricing {
 public:
  // `live`: the engine the till prices with; `store`: the repository under it (the uses of
  // each customer are counted there); `customers`: where a cart's customer's VIP mark is read,
  // as the till prices (none: no customer is a VIP).
  OpenCartRepricing(std::shared_ptr<CartService> carts, std::shared_ptr<const PromotionEngine> live,
                    std::shared_ptr<domain::PromotionRepository> store, Clock clock = &PromotionNow,
                    std::shared_ptr<domain::CustomerRepository> customers = {});

  // `before`: the active promotions the carts were priced with until the change (null: none
  // was priced since the last change, so nothing to compare). Returns the carts re-priced.
  int64_t PromotionsChanged(const std::shared_ptr<const std::vector<domain::Promotion>>& before);

 private:
  std::shared_ptr<CartService> carts_;
  std::shared_ptr<const PromotionEngine> live_;
  std::shared_ptr<domain::PromotionRepository> store_;
  Clock clock_;
  std::shared_ptr<domain::CustomerRepository> customers_;
};

}  // namespace pos::service
