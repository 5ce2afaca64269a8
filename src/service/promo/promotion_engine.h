#pragma once
// The promotion engine: which stored promotions apply to a cart, in which order, and how their
// discounts combine (priorities, manual promotions, stackable and exclusive promotions,
// exclusion lists, the per-promotion cap, the per-line and cart limits). It keeps no state;
// usage counts live in the repository.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/promotions.h"
#include "domain/repositories.h"
#include "domain/sales.h"
#include "service/cart/cart.h"
#include "service/promo/promotion_types.h"

namespace pos::service {

class PromotionEngine {
 public:
  explicit PromotionEngine(std::shared_ptr<domain::PromotionRepository> promos);

  // The discounts the active promotions (and the context's promo code) grant on the cart.
  pos::Result<PromotionResult> Evaluate(const PromotionContext& ctx) const;
  // Evaluate with only the cart, the code and the current time.
  pos::Result<PromotionResult> EvaluateByCode(const std::string& code, const Cart& cart) const;
  // The active promotion of the code when today lies within its dates; nullopt when it does
  // not. A failed lookup (ErrNoRows() for an unknown code) is returned unchanged.
  pos::Result<std::optional<domain::Promotion>> ValidatePromoCode(const std::string& code) const;
  pos::Result<std::vector<domain::Promotion>> GetActive() const;
  // The active promotion carrying this code, blanks and letter case aside (ErrNoRows() when
  // none).
  pos::Result<domain::Promotion> GetByCode(const std::string& code) const;

  // Whether the promotion's conditions hold for the context (dates, usage limits, VIP,
  // weekdays and time window in the shop's local time, payment method, code, customer,
  // minimum amount). Fails only when the per-customer usage cannot be counted.
  pos::Result<bool> IsApplicable(const domain::Promotion& promo, const PromotionContext& ctx) const;
  // The first of those conditions the context does not meet; nullopt when all hold.
  pos::Result<std::optional<UnmetCondition>> FirstUnmet(const domain::Promotion& promo,
                                                        const PromotionContext& ctx) const;
  // The first of the conditions no sale at `now` can meet, whatever its lines, customer or
  // payment: the dates, the usage limit, the weekdays and the daily window (the zero time
  // stands for the current time); nullopt when a sale could still earn the promotion.
  static std::optional<UnmetCondition> FirstUnmetForAnySale(const domain::Promotion& promo,
                                                            const Time& now);

  // Counts one use per promotion of the sale (first occurrence of each id): a per-customer use
  // when the sale has a customer, the overall counter otherwise. Stops at the first failure.
  Status RecordUsage(const std::string& sale_id, const std::string& customer_id,
                     const std::vector<AppliedDiscount>& discounts) const;

  // What the finalisation must count for a sale: each promotion once, in order of first
  // appearance, with its limits as stored now. A promotion deleted since pricing has no row to
  // count and comes back without limits.
  pos::Result<std::vector<UsageClaim>> UsageClaims(
      const std::vector<domain::AppliedPromotion>& applied) const;

 private:
  std::shared_ptr<domain::PromotionRepository> promos_;
};

}  // namespace pos::service
