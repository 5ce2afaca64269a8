/*
 * Lists what a cart takes out of stock, without touching the stock itself; the sale store receives
 * the list with the sale.
 */
#include "service/sale/stock_hook.h"

#include "base/log.h"
#include "domain/base_bars.h"

namespace pos::service {

std::vector<StockItem> StockItemsForSale(const checkout::Cart& cart) {
  std::vector<StockItem> items;
  for (const checkout::CartItem& line : cart.items) {
    items.push_back({line.product_id, line.quantity, ""});
    const int64_t q = line.quantity > 0 ? line.quantity : 1;
    const int64_t bars = line.base_bar_units > 0 ? line.base_bar_units : 2;
    for (const checkout::CartChild& child : line.children) {
      if (child.category_role != "base") continue;
      int64_t units = 0;
      // A line of 3 with 4 base-bar units takes 12 half bars; with none given, 3 × 2 = 6. On
      // overflow only this component is skipped.
      if (__builtin_mul_overflow(q, bars, &units)) {
        log::Printf("[stock-hook] warning: base of line \"{}\" out of range, not deducted",
                    line.product_name);
        continue;
      }
      items.push_back(
          {child.product_id, units, "Descuento base: " + domain::FormatBaseBars(units)});
    }
  }
  return items;
}

}  // namespace pos::service
