#pragma once
// What one promotion is worth on a cart, by promotion type. The selection (PromotionEngine) and
// the promo-code pricing step decide how much of it is granted.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "domain/money/amount.h"
#include "domain/promotions.h"
#include "service/cart/cart.h"
#include "service/promo/promotion_types.h"

namespace pos::service {

// A comma list of a promotion record: split on commas, pieces trimmed, empty pieces dropped.
std::vector<std::string> SplitCSV(std::string_view text);

// True when the promotion covers the line: no product or category list at all, a listed
// product id or SKU, or a listed category of the line or of one of its composite children.
bool MatchesProduct(const domain::Promotion& promo, const checkout::CartItem& item);

// The discount entries of one promotion whose conditions already hold. `room` is the part of
// the cart subtotal not yet discounted; whole-cart percentages are taken of it. Entries of 0 or
// below may occur and are dropped by the callers. Fails only when an amount leaves the range of
// Amount (checkout::ErrAmountOverflow).
pos::Result<std::vector<AppliedDiscount>> CalculateDiscount(const domain::Promotion& promo,
                                                            const PromotionContext& ctx,
                                                            money::Amount room);

}  // namespace pos::service
