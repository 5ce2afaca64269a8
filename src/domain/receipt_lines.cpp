/*
 * Splits a sale line into the product's own amount and its priced add-ons' amounts, working in 128
 * bits to sum them.
 */
#include "domain/receipt_lines.h"

namespace pos::domain {

ReceiptLineRows ReceiptRowsOf(const SaleItem& line) {
  ReceiptLineRows rows;
  rows.unit_price = line.unit_price;
  rows.total = line.total;
  rows.addon_totals.assign(line.addons.size(), money::Amount());

  __int128 priced = 0;
  for (const SaleItemAddon& a : line.addons) {
    if (AddonHasPrice(a)) priced += a.LineTotal().Value();
  }
  if (priced == 0) return rows;
  const __int128 own = __int128(line.total.Value()) - priced;
  if (own < 0) {
    rows.addons_apart = false;
    return rows;
  }
  for (size_t i = 0; i < line.addons.size(); ++i) {
    if (AddonHasPrice(line.addons[i])) rows.addon_totals[i] = line.addons[i].LineTotal();
  }
  rows.total = money::Amount(static_cast<int64_t>(own));
  const int64_t quantity = line.quantity > 0 ? line.quantity : 1;
  // A line of 3000 for 2 units with 600 in priced add-ons leaves 2400, so 1200 each; the division
  // drops any remainder.
  rows.unit_price = money::Amount(rows.total.Value() / quantity);
  return rows;
}

}  // namespace pos::domain
