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
  out.items.reserve(cart->items.size());
  for (const CartItem& item : cart->items) {
    checkout::CartItem line;
    line.product_id = item.product_id;
    line.product_name = item.product_name;
    line.sku = item.sku;
    line.barcode = item.barcode;
    line.category_id = item.category_id;
    line.unit_price = item.unit_price;
    line.quantity = item.quantity;
    line.tax_rate = item.tax_rate;
    line.modifiers = item.modifiers;
    line.addons = item.addons;
    line.is_composite = item.is_composite;
    line.base_bar_units = item.base_bar_units;
    line.notes = item.notes;
    line.children.reserve(item.children.size());
    for (const CartChild& child : item.children) {
      line.children.push_back(checkout::CartChild{
          .product_id = child.product_id,
          .product_name = child.product_name,
          .price = child.price,
          .category_id = child.category_id,
          .category_role = child.category_role,
          .quantity = child.EffectiveQuantity(),
      });
    }
    out.items.push_back(std::move(line));
  }
  return out;
}

}  // namespace pos::service
