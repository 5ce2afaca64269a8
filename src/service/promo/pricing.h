#pragma once
// The pricing steps every checkout runs, in this order: NormalizeCartPricing (subtotal from
// the lines, discount clamped, total), CustomerMarkPricing (the customer's VIP mark for this
// run), PromoCodePricingExtension (manual discount kept, the cart's promo code applied alone)
// and AutoPromotionPricingExtension (the engine's automatic promotions on top). Each step
// returns the changed command, or an error and no command.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "core/checkout/ports.h"
#include "core/checkout/records.h"
#include "domain/money/amount.h"
#include "domain/repositories.h"
#include "domain/sales.h"
#include "service/cart/cart.h"
#include "service/promo/promotion_clock.h"
#include "service/promo/promotion_engine.h"
#include "service/promo/promotion_types.h"

namespace pos::service {

// The moment the pricing steps judge promotions at and stamp records with.
using Clock = std::function<Time()>;

class NormalizeCartPricing : public checkout::PricingExtension {
 public:
  // Fails only when a line or the subtotal leaves the range of Amount.
  pos::Result<checkout::Command> Apply(const checkout::Command& command) override;
};

// Reads whether the command's customer is a VIP, once for the whole run, into
// command.customer_vip: the steps are shared by every sale, the mark belongs to this one. No
// customer, or one no longer stored, is no VIP. Fails only when the customer cannot be read.
class CustomerMarkPricing : public checkout::PricingExtension {
 public:
  explicit CustomerMarkPricing(std::shared_ptr<domain::CustomerRepository> customers)
      : customers_(std::move(customers)) {}
  pos::Result<checkout::Command> Apply(const checkout::Command& command) override;

 private:
  std::shared_ptr<domain::CustomerRepository> customers_;
};

// What the promo-code step made of a command: the command as priced and, when the code's
// promotion granted nothing because one of its own conditions leaves the cart out, which one.
struct CodePricing {
  checkout::Command command;
  std::optional<UnmetCondition> unmet;
  std::string promotion_id;  // the promotion the code named; empty when it named none
  std::optional<domain::Promotion> promotion;  // that promotion, as priced
};

class PromoCodePricingExtension : public checkout::PricingExtension {
 public:
  // `engine` may be null: the step then passes commands on unchanged.
  explicit PromoCodePricingExtension(std::shared_ptr<const PromotionEngine> engine,
                                     Clock clock = &PromotionNow)
      : engine_(std::move(engine)), clock_(std::move(clock)) {}
  pos::Result<checkout::Command> Apply(const checkout::Command& command) override;
  // Apply, telling why the code gave nothing. The code's promotion is priced alone: neither
  // its apply mode nor the rules between promotions play a part, and its cap holds for each
  // entry by itself. Its conditions are judged on the sale as the command stands: its lines,
  // its customer and that customer's VIP mark.
  pos::Result<CodePricing> Price(const checkout::Command& command) const;

 private:
  std::shared_ptr<const PromotionEngine> engine_;
  Clock clock_;
};

class AutoPromotionPricingExtension : public checkout::PricingExtension {
 public:
  explicit AutoPromotionPricingExtension(std::shared_ptr<const PromotionEngine> engine,
                                         Clock clock = &PromotionNow)
      : engine_(std::move(engine)), clock_(std::move(clock)) {}
  pos::Result<checkout::Command> Apply(const checkout::Command& command) override;

 private:
  std::shared_ptr<const PromotionEngine> engine_;
  Clock clock_;
};

// The engine's view of a checkout cart: lines, modifiers, add-ons and children copied in order;
// customer, manual ids and previews left empty (the steps pass them through the context).
Cart CheckoutCartToPromotionCart(const checkout::Cart* cart);

// Engine discounts as applied-promotion records in whole pesos, granted in order until
// `available` is used up; entries of 0 or less are skipped. A rounded entry is held to what its
// promotion's cap still allows and to what its cart `lines` still hold once `earlier`
// records and the ones before it sit on them, so its share never has to leave its lines. Every
// record gets a new id and the time `now`.
struct GrantedPromotions {
  std::vector<domain::AppliedPromotion> records;
  money::Amount total;
};
GrantedPromotions AppliedPromotionsFromDiscounts(
    const std::vector<AppliedDiscount>& discounts, money::Amount available, const Time& now,
    const std::vector<checkout::CartItem>& lines,
    const std::vector<domain::AppliedPromotion>& earlier = {});

}  // namespace pos::service
