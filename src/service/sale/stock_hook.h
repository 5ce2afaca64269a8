#pragma once
// After a sale: the products sold, and the base components of composite products (counted in
// half bars), leave the stock. A failed deduction is logged and never undoes the sale.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/checkout/ports.h"
#include "core/checkout/sale_store.h"

namespace pos::service {

// One product's deduction for a sale.
using StockItem = checkout::StockUse;

// The stock side of the back office: takes each quantity off the product's stock (never
// below 0) and records a "sale" movement that names the sale, atomically per product.
class StockDeduction {
 public:
  virtual ~StockDeduction() = default;
  virtual Status DeductStockForSale(const std::string& sale_id,
                                    const std::vector<StockItem>& items) = 0;
};

// Each line's product with the line's quantity, then each of its "base" components with
// (line quantity, 1 when 0 or less) × (the line's base-bar units, 2 when 0 or less) half bars
// and the note "Descuento base: " + the bars in words. Add-ons and other components take
// nothing.
std::vector<StockItem> StockItemsForSale(const checkout::Cart& cart);

class StockDeductionHook : public checkout::PostCheckoutHook {
 public:
  explicit StockDeductionHook(std::shared_ptr<StockDeduction> admin) : admin_(std::move(admin)) {}
  // Always succeeds; a failed deduction logs "[stock-hook] warning: stock deduction failed for
  // sale %s: %v".
  Status AfterCheckout(const checkout::FinalizeRequest& request,
                       const checkout::Result& result) override;

 private:
  std::shared_ptr<StockDeduction> admin_;
};

}  // namespace pos::service
