/*
 * Copies a cart's customer name, totals, promotions and lines into a separate checkout cart, then
 * adjusts the copied lines.
 */
#include "service/cart/snapshot.h"

namespace pos::service {

checkout::Cart SnapshotCart(const Cart* cart) {
  checkout::Cart out;
  if (cart == nullptr) return out;
  out.customer_name = cart->customer_name;
  out.subtotal = cart->subtotal;
  out.tax_total = cart->tax_total;
  out.discount = cart->discount;
  out.discount_origin = cart->discount_origin;
  out.total = cart->total;
  out.promo_code = cart->promo_code;
  out.manual_promo_ids = cart->manual_promo_ids;
  out.items = cart->items;
  for (checkout::CartItem& line : out.items) {
    // Only the pricing mark is reset; a weighed or factored line keeps the unit price already
    // worked out for it.
    line.pricing = checkout::LinePricing::kCatalog;
    for (checkout::CartChild& child : line.children) {
      child.quantity = child.EffectiveQuantity();
      child.price_detail.clear();
    }
  }
  return out;
}

}  // namespace pos::service
