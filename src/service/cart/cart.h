#pragma once
// The selling screen's cart records, held in memory by CartService. A line carries everything
// the screen chose for it; its price is worked out on demand by the same rule as the checkout's
// cart lines.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/checkout/cart.h"
#include "domain/money/amount.h"

namespace pos::service {

using checkout::CartItemAddon;
using checkout::CartItemModifier;

// One chosen component of a composite line.
struct CartChild {
  std::string product_id;
  std::string product_name;
  money::Amount price;  // one component, as the assistant priced it (0 when the step is free)
  std::string category_id;
  std::string category_role;  // "base" or "addon"
  int64_t quantity = 0;       // 0 or less counts as 1
  int64_t step_index = 0;     // assistant step it was chosen in
  std::string price_detail;   // explains the price, e.g. "tamaño Doble"

  int64_t EffectiveQuantity() const { return checkout::EffectiveChildQuantity(quantity); }
  pos::Result<money::Amount> LineTotal() const;
};

// How a line got its unit price. Only catalogue-priced lines take further units of the same
// product; a weighed or factored line is a price for one measured item.
enum class LinePricing { kCatalog, kWeighed, kFactored };

struct CartItem {
  std::string product_id;
  std::string product_name;  // at the time of adding
  std::string sku;
  std::string barcode;
  std::string category_id;
  money::Amount unit_price;  // one unit before modifiers, add-ons and children
  int64_t quantity = 0;
  int64_t tax_rate = 0;
  std::vector<CartItemModifier> modifiers;
  std::vector<CartItemAddon> addons;
  std::vector<CartChild> children;
  bool is_composite = false;
  int64_t base_bar_units = 0;  // half bars
  std::string notes;           // weighed and factored lines write their pricing here
  LinePricing pricing = LinePricing::kCatalog;  // kept in memory only, never serialised

  // Unit price plus modifiers, add-ons (price × quantity) and children (their line totals).
  pos::Result<money::Amount> EffectivePrice() const;
  pos::Result<money::Amount> LineTotal() const;  // EffectivePrice × quantity
  pos::Result<money::Amount> TaxAmount() const;  // VAT contained in the line total
};

// The composite line the preparation assistant is building; at most one per cart.
struct CompositeContext {
  int64_t item_index = 0;  // position of the composite line in the cart's items
  std::string base_category_id;
  std::string addon_category_id;
  std::string master_size;  // size profile of the composite product
};

// One automatic promotion as the screen previews it.
struct AppliedPromotionPreview {
  std::string name;
  money::Amount amount;
};

struct Cart {
  std::vector<CartItem> items;  // in the order added
  std::string customer_id;
  std::string customer_name;
  money::Amount subtotal;   // sum of the line totals
  money::Amount tax_total;  // always 0 in the cart
  money::Amount discount;   // whole-cart discount set by the screen
  // Who set `discount` last (the code or a manual amount); kept in memory only.
  checkout::DiscountOrigin discount_origin = checkout::DiscountOrigin::kNone;
  money::Amount total;  // subtotal minus discount, never below 0
  std::string promo_code;
  std::vector<std::string> manual_promo_ids;  // in the order switched on
  std::optional<CompositeContext> composite_ctx;
  // One more with every stored change of the cart, from a start no earlier cart under the key
  // had, so a screen can tell whether the cart it showed is still the cart (and whether its
  // own change was the only one since); 0 for a cart never stored.
  uint64_t version = 0;
  // Preview fields the screen fills on its own copy; the service never sets them.
  money::Amount auto_discount;
  std::vector<AppliedPromotionPreview> auto_promotions;
};

// True for a plain catalogue-priced line of the product (no modifiers, add-ons or children):
// the line a plain add of that product raises.
bool TakesMoreUnitsOf(const CartItem& item, const std::string& product_id);

// Recomputes subtotal, tax total and total. On overflow the cart is left as it was.
Status RecomputeTotals(Cart& cart);
// The sale ceilings (core/checkout/ceilings.h) on every line's quantity and on the subtotal.
Status CheckCartCeilings(const Cart& cart);

}  // namespace pos::service
