/*
 * Turns a till cart into a checkout command and runs it through a fixed list of pricing steps,
 * each fed the output of the one before. Price calls the promo-code step through its own typed
 * pointer, because Apply would drop the promotion and the unmet condition; QuoteCode stops right
 * after that step. Telling code and automatic discounts apart rests on record order: the code's
 * records come first and code_promotions marks where they end.
 */
#include "service/promo/pricing_pipeline.h"

#include <algorithm>

#include "service/cart/snapshot.h"

namespace pos::service {

pos::Result<checkout::Command> RunPricingSteps(const PricingSteps& steps,
                                               checkout::Command command) {
  for (const auto& step : steps) {
    if (!step) continue;
    auto next = step->Apply(command);
    if (!next) return std::unexpected(next.error());
    command = std::move(*next);
  }
  return command;
}

namespace {

// Covers records from `from` up to but not including `to`, cut to the length of the list. An
// addition that CheckedAdd refuses is skipped and the sum so far is kept.
money::Amount SumOf(const std::vector<domain::AppliedPromotion>& records, std::size_t from,
                    std::size_t to) {
  money::Amount sum;
  for (std::size_t i = from; i < to && i < records.size(); ++i) {
    if (auto next = sum.CheckedAdd(records[i].discount_amount)) sum = *next;
  }
  return sum;
}

// The till's cart as a checkout command.
checkout::Command CommandOf(const Cart& cart, std::vector<checkout::PaymentInput> payments = {}) {
  checkout::Command command;
  command.customer_id = cart.customer_id;
  command.customer_name = cart.customer_name;
  command.cart = SnapshotCart(cart);
  command.payments = std::move(payments);
  return command;
}

}  // namespace

CartPrice PriceOf(const checkout::Command& priced, uint64_t version) {
  CartPrice out;
  out.version = version;
  if (priced.cart) out.total = priced.cart->total;
  // Records of A 300, B 200 and A 100 become the shares A 400 and B 200.
  for (const domain::AppliedPromotion& record : priced.promotions) {
    auto same = std::find_if(
        out.promotions.begin(), out.promotions.end(),
        [&](const PromotionShare& s) { return s.promotion_id == record.promotion_id; });
    if (same == out.promotions.end()) {
      out.promotions.push_back(
          {record.promotion_id, record.promotion_name, record.discount_amount});
    } else if (auto sum = same->amount.CheckedAdd(record.discount_amount)) {
      same->amount = *sum;
    }
  }
  return out;
}

money::Amount PricedCommand::CodeDiscount() const {
  return SumOf(command.promotions, 0, code_promotions);
}

money::Amount PricedCommand::AutoDiscount() const {
  return SumOf(command.promotions, code_promotions, command.promotions.size());
}

PricingPipeline::PricingPipeline(std::shared_ptr<const PromotionEngine> engine, Clock clock,
                                 std::shared_ptr<domain::CustomerRepository> customers) {
  steps_.push_back(std::make_shared<NormalizeCartPricing>());
  // Before the code step: a quote of a code runs the steps up to it and needs the mark too.
  if (engine && customers) steps_.push_back(std::make_shared<CustomerMarkPricing>(customers));
  // Read before the code step is added, so it is that step's index: 2 with an engine and
  // customers, 1 with an engine alone.
  code_step_ = steps_.size();
  if (engine) {
    auto code = std::make_shared<PromoCodePricingExtension>(engine, clock);
    // The same object sits in the list and behind this pointer, so running Steps() and calling
    // Price go through one code step.
    code_pricing_ = code;
    steps_.push_back(std::move(code));
    steps_.push_back(std::make_shared<AutoPromotionPricingExtension>(engine, std::move(clock)));
  }
}

pos::Result<PricedCommand> PricingPipeline::Price(checkout::Command command) const {
  PricedCommand out;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (i == code_step_ && code_pricing_) {
      auto priced = code_pricing_->Price(command);
      if (!priced) return std::unexpected(priced.error());
      command = std::move(priced->command);
      // The code step empties the list and fills it with the code's records alone.
      out.code_promotions = command.promotions.size();
      out.code_promotion = std::move(priced->promotion);
      out.code_unmet = priced->unmet;
      continue;
    }
    auto next = steps_[i]->Apply(command);
    if (!next) return std::unexpected(next.error());
    command = std::move(*next);
  }
  out.command = std::move(command);
  if (out.command.cart) {
    // The steps add what they grant to the cart's discount, so the rest is manual: a discount of
    // 1500 with records of 1000 leaves 500. If the difference fails or is negative,
    // manual_discount keeps its default.
    money::Amount granted = SumOf(out.command.promotions, 0, out.command.promotions.size());
    auto manual = out.command.cart->discount.CheckedSub(granted);
    if (manual && !manual->IsNegative()) out.manual_discount = *manual;
  }
  return out;
}

pos::Result<PricedCommand> PricingPipeline::PriceCart(
    const Cart& cart, std::vector<checkout::PaymentInput> payments) const {
  return Price(CommandOf(cart, std::move(payments)));
}

pos::Result<CodeQuote> PricingPipeline::QuoteCode(const Cart& cart, const std::string& code) const {
  CodeQuote quote;
  if (!code_pricing_) return quote;
  // As applying the code leaves the cart: the code's discount takes the place of any other.
  Cart coded = cart;
  coded.promo_code = code;
  coded.discount = money::Amount();
  // With this origin the code step takes the manual part as 0 and does not stop as it does for
  // kManual, so the code is priced against the whole subtotal.
  coded.discount_origin = checkout::DiscountOrigin::kPromoCode;
  checkout::Command command = CommandOf(coded);
  // Only the steps ahead of the code step run here, so automatic promotions never enter the quote
  // and the records summed below are all the code's.
  for (std::size_t i = 0; i < code_step_; ++i) {
    auto next = steps_[i]->Apply(command);
    if (!next) return std::unexpected(next.error());
    command = std::move(*next);
  }
  auto priced = code_pricing_->Price(command);
  if (!priced) return std::unexpected(priced.error());
  quote.discount = SumOf(priced->command.promotions, 0, priced->command.promotions.size());
  quote.unmet = priced->unmet;
  quote.promotion_id = std::move(priced->promotion_id);
  return quote;
}

}  // namespace pos::service
