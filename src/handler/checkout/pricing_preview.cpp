/*
 * Works out what a cart would cost by sending a checkout command through a list of pricing steps.
 * The cart, shift and payments become a command, each step receives the command the one before it
 * returned, and the cart total of the last command is the answer.
 */
#include "handler/checkout/pricing_preview.h"

#include "service/cart/snapshot.h"
#include "service/promo/pricing.h"

namespace pos::handler {

PricingSteps StandardPricingSteps(std::shared_ptr<const service::PromotionEngine> engine) {
  PricingSteps steps{std::make_shared<service::NormalizeCartPricing>()};
  if (engine) {
    // Normalizing comes first, so the promotion steps start from its result; without an engine it
    // is the only step.
    steps.push_back(std::make_shared<service::PromoCodePricingExtension>(engine));
    steps.push_back(std::make_shared<service::AutoPromotionPricingExtension>(engine));
  }
  return steps;
}

checkout::Command BuildCheckoutCommand(const service::Cart& cart, const domain::Shift& shift,
                                       std::vector<checkout::PaymentInput> payments) {
  checkout::Command cmd;
  cmd.session_id = kTillCartKey;
  cmd.shift_id = shift.id;
  cmd.cashier_id = shift.cashier_id;
  cmd.customer_id = cart.customer_id;
  cmd.customer_name = cart.customer_name;
  cmd.cart = service::SnapshotCart(cart);
  cmd.payments = std::move(payments);
  return cmd;
}

Result<money::Amount> PricedTotal(const PricingSteps& steps, const checkout::Command& command) {
  checkout::Command cmd = command;
  for (const auto& step : steps) {
    if (!step) continue;
    auto next = step->Apply(cmd);
    // The first step that fails ends the run, and its error goes back unchanged.
    if (!next) return std::unexpected(next.error());
    cmd = std::move(*next);
  }
  if (!cmd.cart) return money::Amount();
  return cmd.cart->total;
}

Result<money::Amount> PricedTotalFor(const PricingSteps& steps, const service::Cart& cart,
                                     const std::string& method) {
  domain::Shift none;
  std::vector<checkout::PaymentInput> payments;
  // One payment covers cart.total as it stands before the steps run.
  payments.push_back(checkout::PaymentInput{method, cart.total, ""});
  return PricedTotal(steps, BuildCheckoutCommand(cart, none, std::move(payments)));
}

}  // namespace pos::handler
