#pragma once
// How a sale line reads on a receipt, printed or on screen. The stored unit price already holds
// the line's add-ons (they are folded into it when the sale is made), so a receipt that showed
// the unit price and then each add-on's price again would charge them twice on paper. Here the
// product's own row carries the line less its priced add-ons, and each priced add-on row its
// amount for the line's quantity: the rows of a line add up to its `total`. Pure functions.
#include <vector>

#include "domain/money/amount.h"
#include "domain/sales.h"

namespace pos::domain {

// An add-on that prints an amount of its own: one with a price above zero. The others print
// their name alone and stay inside the product's row.
inline bool AddonHasPrice(const SaleItemAddon& addon) {
  return addon.price.Value() > 0;
}

struct ReceiptLineRows {
  money::Amount unit_price;  // the product's own unit price, without its priced add-ons
  money::Amount total;       // the line's total less the priced add-ons' amounts
  // One per add-on, in order: its amount for the line (price × quantity), zero for an add-on
  // without a price. All zero when `addons_apart` is false.
  std::vector<money::Amount> addon_totals;
  // False when the priced add-ons come to more than the line's total (they were not folded into
  // its price): the product's row then carries the line as stored and the add-on rows show
  // their unit price without an amount, so the column still adds up.
  bool addons_apart = true;
};

ReceiptLineRows ReceiptRowsOf(const SaleItem& line);

}  // namespace pos::domain
