#pragma once
// The selling screen's cart, held in memory by CartService. Its lines are the checkout's cart
// lines (core/checkout/cart.h): a line carries everything the screen chose for it, and its price
// is worked out on demand.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/checkout/cart.h"
#include "domain/money/amount.h"

namespace pos::service {

// The composite line the preparation assistant is building; at most one per cart.
struct CompositeContext {
  int64_t item_index = 0;  // position of the composite line in the cart's items
  std::string base_category_id;
  std::string addon_category_id;
  std::string master_size;  // size profile of the composite product
  // The assistant building the line and the screen it last showed, so that a selling screen
  // opened again (a reload, another tab) reopens it where the cashier was.
  std::string assistant_id = {};
  int64_t screen = 0;
};

// What the assistant starting a composite line tells the cart about it.
struct CompositePlan {
  std::string assistant_id = {};
  std::vector<checkout::StepMinimum> required_steps;  // the line is sold only with them met
  int64_t base_bar_units = 0;  // above 0, the line's half bars instead of the product's
};

// One automatic promotion as the screen previews it.
struct AppliedPromotionPreview {
  std::string name;
  money::Amount amount;
};

// One promotion's share of what a cart costs.
struct PromotionShare {
  std::string promotion_id;
  std::string name;
  money::Amount amount;
};

// What a cart cost at one of its versions, as the screen shows it (no payment method chosen):
// the total and each promotion's share, in the order granted.
struct CartPrice {
  uint64_t version = 0;
  money::Amount total;
  std::vector<PromotionShare> promotions;

  // The same total and the same shares of the same promotions (names aside).
  bool ChargesAlike(const CartPrice& other) const;
};

// Lines a bulk change of the stored data (an import, a pull, a restore) took out of the cart
// because their products left the catalogue.
struct RemovedLines {
  uint64_t version = 0;            // the cart's version before they were taken out
  std::vector<std::string> names;  // the lines' product names, in cart order
};

struct Cart {
  std::vector<checkout::CartItem> items;  // in the order added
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
  // What the cart cost at each version that a change made elsewhere (the back office) re-priced,
  // oldest first, since the cart's own last change; so a payment from a screen that showed one
  // of them is told what changed. Emptied by the cart's next change of its own.
  std::vector<CartPrice> repriced_from;
  // The same for lines taken out by a bulk change; emptied alike.
  std::vector<RemovedLines> removed_from;
  // The names of lines taken out that the cart panel has not said yet: kept across the cart's
  // own changes until a panel says them (CartService::TakeUnsaidRemovals).
  std::vector<std::string> unsaid_removals;
  // Preview fields the screen fills on its own copy; the service never sets them.
  money::Amount auto_discount;
  std::vector<AppliedPromotionPreview> auto_promotions;
  // What the held promo code still needs before it grants anything; empty when nothing.
  std::string promo_code_needs;
  // What the whole cart costs paid with each quick method, by method code.
  std::vector<std::pair<std::string, money::Amount>> method_totals;
  // What the panel says once about lines a bulk change took out.
  std::string removals_notice;
};

// True for a plain catalogue-priced line of the product (no modifiers, add-ons or children):
// the line a plain add of that product raises.
bool TakesMoreUnitsOf(const checkout::CartItem& item, const std::string& product_id);

// Recomputes subtotal, tax total and total. On overflow the cart is left as it was.
Status RecomputeTotals(Cart& cart);
// The sale ceilings (core/checkout/ceilings.h) on every line's quantity and on the subtotal.
Status CheckCartCeilings(const Cart& cart);

}  // namespace pos::service
