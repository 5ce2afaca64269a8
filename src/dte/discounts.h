#pragma once
// How a sale's discounts reach the document lines. The document states each line as quantity ×
// unit price less its `DescuentoMonto`, in whole pesos; the lines must add up to exactly what
// the customer paid (the sale total, its hundredths dropped) and never to more.
#include <cstdint>
#include <vector>

#include "domain/sales.h"

namespace pos::dte {

// The discount of each line, in whole pesos, given the line amounts before discounts
// (`gross[i]` for `sale.items[i]`). When the lines come to more than the sale total, the
// difference is split over the lines with a positive amount: each line keeps its own discount
// (its `discount`, the promotions recorded against it and its stored share of the cart's
// discount) and shares the rest of the sale's discount in proportion to what is left of it, largest
// remainders rounding up, no line discounted below zero. When they come to the total or less, no
// line is discounted.
std::vector<int64_t> LineDiscounts(const domain::Sale& sale, const std::vector<int64_t>& gross);

}  // namespace pos::dte
