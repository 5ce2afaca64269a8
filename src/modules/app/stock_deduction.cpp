/*
 * Copies a sale's stock items one for one, in order, into the administration service's own line
 * type and returns that service's status.
 */
#include "modules/app/stock_deduction.h"

namespace pos::appmodules {

Status AdminStockDeduction::DeductStockForSale(const std::string& sale_id,
                                               const std::vector<service::StockItem>& items) {
  std::vector<service::SaleStockItem> lines;
  lines.reserve(items.size());
  for (const service::StockItem& item : items) {
    lines.push_back({item.product_id, item.quantity, item.notes});
  }
  // An empty item list is passed on as well.
  return admin_->DeductStockForSale(sale_id, lines);
}

}  // namespace pos::appmodules
