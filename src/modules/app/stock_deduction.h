#pragma once
// The back office's stock deduction after a sale, on the stock repository's atomic change.
#include "platform/db/db.h"
#include "repository/sqlite/stock_repository.h"
#include "service/sale/stock_hook.h"

namespace pos::appmodules {

class RepositoryStockDeduction : public service::StockDeduction {
 public:
  explicit RepositoryStockDeduction(db::MtDB mt) : stock_(std::move(mt)) {}
  // Every item in order; an item that cannot be changed is logged and skipped, so one broken
  // product never keeps the others from being deducted. Always succeeds.
  Status DeductStockForSale(const std::string& sale_id,
                            const std::vector<service::StockItem>& items) override;

 private:
  sqlite::StockRepository stock_;
};

}  // namespace pos::appmodules
