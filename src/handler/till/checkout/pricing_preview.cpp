/*
 * Prices a cart by running the checkout's own steps on a command built like the real one, so a
 * preview and a charge agree. BuildCheckoutCommand assembles that command, and PriceFor fills it
 * with one payment covering the cart. PricedTotalFor narrows that result to the total, while
 * PricedTotal takes a command already built.
 */
#include "handler/till/checkout/pricing_preview.h"

#include "service/cart/snapshot.h"

namespace pos::handler {

PricingSteps StandardPricingSteps(std::shared_ptr<const service::PromotionEngine> engine,
                                  std::shared_ptr<domain::CustomerRepository> customers) {
  return service::PricingPipeline(std::move(engine), &service::PromotionNow, std::move(customers))
      .Steps();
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
  auto priced = service::RunPricingSteps(steps, command);
  if (!priced) return std::unexpected(priced.error());
  // Steps that leave no cart give a zero amount, not an error.
  if (!priced->cart) return money::Amount();
  return priced->cart->total;
}

Result<money::Amount> PricedTotalFor(const PricingSteps& steps, const service::Cart& cart,
                                     const std::string& method) {
  auto price = PriceFor(steps, cart, method);
  if (!price) return std::unexpected(price.error());
  return price->total;
}

Result<service::CartPrice> PriceFor(const PricingSteps& steps, const service::Cart& cart,
                                    const std::string& method) {
  // A preview belongs to no shift, so the command carries a default one's ids.
  domain::Shift none;
  std::vector<checkout::PaymentInput> payments;
  // The amount is the cart's total before these steps run; the result returned is read from the
  // priced outcome, not from this payment.
  payments.push_back(checkout::PaymentInput{method, cart.total, ""});
  auto priced =
      service::RunPricingSteps(steps, BuildCheckoutCommand(cart, none, std::move(payments)));
  if (!priced) return std::unexpected(priced.error());
  return service::PriceOf(*priced, cart.version);
}

}  // namespace pos::handler
