#pragma once
// After a sale: the products sold, and the base components of composite products (counted in
// half bars), leave the stock; the sale store takes them with the sale.
#include <cstdint>
#include <string>
#include <vector>

#include "core/checkout/cart.h"
#include "core/checkout/sale_store.h"

namespace pos::service {

// One product's deduction for a sale.
using StockItem = checkout::StockUse;

// Each line's product with the line's quantity, then each of its "base" components with
// (line quantity, 1 when 0 or less) × (the line's base-bar units, 2 when 0 or less) half bars
// and the note "Descuento base: " + the bars in words. Add-ons and other components take
// nothing.
std::vector<StockItem> StockItemsForSale(const checkout::Cart& cart);

}  // namespace pos::service
