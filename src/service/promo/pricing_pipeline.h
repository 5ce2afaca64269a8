#pragma once
// The one list of pricing steps of this till, built once at start-up and shared by the
// checkout and by every screen that shows what the checkout will charge. A screen prices the
// cart through it exactly as the checkout does, only without a payment method when none is
// chosen yet.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/checkout/ports.h"
#include "core/checkout/records.h"
#include "domain/money/amount.h"
#include "domain/repositories.h"
#include "service/cart/cart.h"
#include "service/promo/pricing.h"
#include "service/promo/promotion_engine.h"

namespace pos::service {

using PricingSteps = std::vector<std::shared_ptr<checkout::PricingExtension>>;

// Runs `steps` in order, each on the output of the one before; the first failure stops it.
pos::Result<checkout::Command> RunPricingSteps(const PricingSteps& steps,
                                               checkout::Command command);

// What a priced command costs: its cart's total and each promotion's share (its records
// added up per promotion, in the order first granted), stamped with `version`.
CartPrice PriceOf(const checkout::Command& priced, uint64_t version);

// A command as the pricing left it, with its discount told apart by source.
struct PricedCommand {
  checkout::Command command;
  money::Amount manual_discount;  // the part of the cart's discount no promotion granted
  // command.promotions holds the promo code's records first, then the automatic ones.
  std::size_t code_promotions = 0;
  // The promotion the cart's code names, as the code step priced it (none without a code, or
  // when no active promotion carries it) and, while it grants nothing because the sale does
  // not meet one of its conditions yet, which one.
  std::optional<domain::Promotion> code_promotion;
  std::optional<UnmetCondition> code_unmet;

  money::Amount CodeDiscount() const;
  money::Amount AutoDiscount() const;
};

// What a promo code would do to a cart if applied now, as the checkout prices it.
struct CodeQuote {
  money::Amount discount;  // what the code's promotion grants (it replaces a manual discount)
  // Why it grants nothing, when one of the promotion's own conditions leaves the cart out.
  std::optional<UnmetCondition> unmet;
  std::string promotion_id;  // the promotion the code names; empty when none does
};

class PricingPipeline {
 public:
  // The cart normalised, the customer's VIP mark, the promo code, the automatic promotions;
  // without an engine only the first, without `customers` no customer is a VIP. `clock` is the
  // moment promotions are judged at.
  explicit PricingPipeline(std::shared_ptr<const PromotionEngine> engine,
                           Clock clock = &PromotionNow,
                           std::shared_ptr<domain::CustomerRepository> customers = {});

  // The steps themselves, for the checkout to run.
  const PricingSteps& Steps() const { return steps_; }

  pos::Result<PricedCommand> Price(checkout::Command command) const;
  // The till's cart as the checkout would price it with `payments` (none: no method chosen).
  pos::Result<PricedCommand> PriceCart(const Cart& cart,
                                       std::vector<checkout::PaymentInput> payments = {}) const;
  // The cart with `code` in place of its discount, through the checkout's own promo-code step.
  // Without an engine a code grants nothing.
  pos::Result<CodeQuote> QuoteCode(const Cart& cart, const std::string& code) const;

 private:
  PricingSteps steps_;
  std::size_t code_step_ = 0;  // index of the promo-code step; steps_.size() when absent
  std::shared_ptr<const PromoCodePricingExtension> code_pricing_;  // that step; null when absent
};

}  // namespace pos::service
