#pragma once
// The cart lines, one type for the selling screen's cart and the checkout's, and the cart as
// checkout receives it: a lean copy of the selling screen's cart (no preview, step or assistant
// fields), so that nothing the checkout does reaches the live cart.
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "domain/money/amount.h"

namespace pos::checkout {

// The sentinel behind every arithmetic failure of a cart ("monto fuera de rango").
const Error& ErrAmountOverflow();

// A component counts once when its quantity is 0 or negative.
constexpr int64_t EffectiveChildQuantity(int64_t quantity) {
  return quantity > 0 ? quantity : 1;
}

struct CartItemModifier {
  std::string group_id;
  std::string option_id;
  std::string name;
  money::Amount price_adjustment;  // added to the unit price; may be negative
};

struct CartItemAddon {
  std::string addon_id;
  std::string name;
  money::Amount price;   // one add-on
  int64_t quantity = 0;  // add-ons per unit of the line
};

// One component of a composite line.
struct CartChild {
  std::string product_id;
  std::string product_name;
  money::Amount price;  // one component, as the assistant priced it (0 when the step is free)
  std::string category_id;
  std::string category_role;  // "base" (counted in base bars) or "addon"
  int64_t quantity = 0;       // components per unit of the line; 0 or less counts as 1
  // Assistant step it was chosen in; the checkout's copy keeps it for the preparation check.
  int64_t step_index = 0;
  std::string price_detail = {};  // explains the price, e.g. "tamaño Doble"; the checkout's copy
                                  // leaves it empty

  // The quantity, or 1 when it is 0 or negative.
  int64_t EffectiveQuantity() const { return EffectiveChildQuantity(quantity); }
  pos::Result<money::Amount> LineTotal() const;  // price × effective quantity
};

// A step of a composite line's preparation that must hold at least `units` components.
struct StepMinimum {
  int64_t step_index = 0;
  int64_t units = 0;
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
  int64_t tax_rate = 0;  // hundredths of a percent: 1900 is 19 %, 0 is exempt
  std::vector<CartItemModifier> modifiers;
  std::vector<CartItemAddon> addons;
  std::vector<CartChild> children;
  bool is_composite = false;   // started by the preparation assistant
  int64_t base_bar_units = 0;  // half bars used by one unit of a composite line
  std::string notes;           // weighed and factored lines write their pricing here
  LinePricing pricing = LinePricing::kCatalog;  // kept in memory only, never serialised
  // What the preparation of a composite line requires (its base among it), set when the
  // assistant starts the line; kept in memory only. See core/checkout/preparation.h.
  std::vector<StepMinimum> required_steps;

  // One unit of the line with everything on it: unit price plus modifiers, add-ons (price ×
  // quantity) and children (their line totals). Fails with ErrAmountOverflow when a sum or a
  // product leaves the range of Amount.
  pos::Result<money::Amount> EffectivePrice() const;
  pos::Result<money::Amount> LineTotal() const;  // EffectivePrice × quantity (0 for none)
  pos::Result<money::Amount> TaxAmount() const;  // the VAT contained in the line total
};

// Which of the screen's two discounts set the cart's one discount amount last. A discount set
// by the promo code is the code's own promotion, worked out again by the pricing; only a
// manual one is kept as an amount.
enum class DiscountOrigin { kNone, kManual, kPromoCode };

struct Cart {
  std::vector<CartItem> items;
  std::string customer_name;
  money::Amount subtotal;
  money::Amount tax_total;
  money::Amount discount;
  money::Amount total;
  std::string promo_code;
  std::vector<std::string> manual_promo_ids;
  DiscountOrigin discount_origin = DiscountOrigin::kNone;  // kept in memory only
};

}  // namespace pos::checkout
