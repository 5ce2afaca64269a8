#include "modules/app/stock_deduction.h"

#include "base/log.h"
#include "domain/records.h"

namespace pos::appmodules {

Status RepositoryStockDeduction::DeductStockForSale(const std::string& sale_id,
                                                    const std::vector<service::StockItem>& items) {
  Time now = Time::Now();
  for (const service::StockItem& item : items) {
    sqlite::StockChange change;
    change.product_id = item.product_id;
    change.quantity = -item.quantity;
    change.type = std::string(domain::kStockMovementSale);
    change.reference_type = std::string(domain::kReferenceTypeSale);
    change.reference_id = sale_id;
    change.notes = item.notes;
    change.at = now;
    if (auto h = stock_.ApplyChange(change); !h) {
      log::Printf("[stock] no se pudo descontar {} de {} (venta {}): {}", item.quantity,
                  item.product_id, sale_id, h.error().Message());
    }
  }
  return Ok();
}

}  // namespace pos::appmodules
