#pragma once
// The stock deduction after a sale, on the administration service: one rule for sales and
// manual adjustments alike.
#include <memory>

#include "service/admin/admin_service.h"
#include "service/sale/stock_hook.h"

namespace pos::appmodules {

class AdminStockDeduction : public service::StockDeduction {
 public:
  explicit AdminStockDeduction(std::shared_ptr<service::AdminService> admin)
      : admin_(std::move(admin)) {}
  // Runs inside the checkout's shared hold of the maintenance gate (taken once, around the
  // sale and its hooks), so a wipe or restore never falls between a sale and its stock.
  // Always succeeds; a line that cannot be changed is logged and skipped.
  Status DeductStockForSale(const std::string& sale_id,
                            const std::vector<service::StockItem>& items) override;

 private:
  std::shared_ptr<service::AdminService> admin_;
};

}  // namespace pos::appmodules
