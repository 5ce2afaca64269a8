/*
 * Arithmetic and comparisons on a cart passed in by the caller; nothing here locks or stores it.
 */
#include "service/cart/cart.h"

#include "core/checkout/ceilings.h"
#include "core/checkout/line_math.h"

namespace pos::service {

Status RecomputeTotals(Cart& cart) {
  // Summed in a local and assigned only after every step that can overflow, so a failure leaves
  // the old totals in place.
  money::Amount subtotal;
  for (const checkout::CartItem& item : cart.items) {
    auto line = item.LineTotal();
    if (!line) return std::unexpected(line.error());
    if (!checkout::line_math::AddTo(subtotal, *line)) {
      return Fail(Error::Wrap("subtotal del carro", checkout::ErrAmountOverflow()));
    }
  }
  auto total = subtotal.CheckedSub(cart.discount);
  if (!total) return Fail(Error::Wrap("total del carro", checkout::ErrAmountOverflow()));
  cart.subtotal = subtotal;
  cart.tax_total = money::Amount();
  // A discount of 1500 on a subtotal of 1000 gives a total of 0, while the subtotal and the
  // discount keep their values.
  cart.total = total->IsNegative() ? money::Amount() : *total;
  return Ok();
}

Status CheckCartCeilings(const Cart& cart) {
  for (const checkout::CartItem& item : cart.items) {
    if (auto st = checkout::CheckLineQuantity(item.product_name, item.quantity); !st) return st;
  }
  // Checks the subtotal, so a discount does not bring a cart back under the ceiling. It reads the
  // stored value, so RecomputeTotals must have run after the last change of the lines.
  return checkout::CheckSaleTotal(cart.subtotal);
}

bool CartPrice::ChargesAlike(const CartPrice& other) const {
  if (total != other.total || promotions.size() != other.promotions.size()) return false;
  // Compared by position: the same shares granted in another order count as a different price.
  for (size_t i = 0; i < promotions.size(); ++i) {
    const PromotionShare& a = promotions[i];
    const PromotionShare& b = other.promotions[i];
    if (a.promotion_id != b.promotion_id || a.amount != b.amount) return false;
  }
  return true;
}

// A line with choices of its own is excluded, since raising its quantity would repeat those
// choices for the added unit.
bool TakesMoreUnitsOf(const checkout::CartItem& item, const std::string& product_id) {
  return item.product_id == product_id && item.pricing == checkout::LinePricing::kCatalog &&
         !item.is_composite && item.children.empty() && item.modifiers.empty() &&
         item.addons.empty();
}

}  // namespace pos::service
