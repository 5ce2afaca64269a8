#pragma once
// The amounts the payment forms name are the totals the checkout itself will arrive at: the
// same pricing steps run on the same command, with the method the cashier picked taking part
// (a promotion for one payment method must not be charged at full price on its card).
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/checkout/ports.h"
#include "core/checkout/records.h"
#include "domain/shifts.h"
#include "service/cart/cart.h"
#include "service/promo/pricing_pipeline.h"
#include "service/promo/promotion_engine.h"

namespace pos::handler {

// The key of the till's only cart.
inline constexpr char kTillCartKey[] = "default";

using PricingSteps = service::PricingSteps;

// A fresh list of the steps every checkout of the till runs, in their order (cart normalised,
// the customer's VIP mark read from `customers`, promo code, automatic promotions); without an
// engine only the first. The running server builds its list once (service::PricingPipeline)
// and shares it; this is for compositions that have no pipeline of their own.
PricingSteps StandardPricingSteps(std::shared_ptr<const service::PromotionEngine> engine,
                                  std::shared_ptr<domain::CustomerRepository> customers);

// The command both paying requests hand to the checkout: the till's cart, the shift and its
// cashier, the cart's customer, a snapshot of the cart and the payments in the order given.
checkout::Command BuildCheckoutCommand(const service::Cart& cart, const domain::Shift& shift,
                                       std::vector<checkout::PaymentInput> payments);

// The cart's total after running `steps` on `command`.
Result<money::Amount> PricedTotal(const PricingSteps& steps, const checkout::Command& command);

// The priced total when the whole cart is paid with `method` alone.
Result<money::Amount> PricedTotalFor(const PricingSteps& steps, const service::Cart& cart,
                                     const std::string& method);
// The same, with each promotion's share, stamped with the cart's version.
Result<service::CartPrice> PriceFor(const PricingSteps& steps, const service::Cart& cart,
                                    const std::string& method);

}  // namespace pos::handler
