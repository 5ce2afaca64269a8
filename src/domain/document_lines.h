#pragma once
// What the tax document states for each line of a sale, in whole pesos. The document states a
// line as quantity × unit price less its discount; the lines must add up to exactly what the
// customer paid (the sale total, its hundredths dropped) and never to more. The receipt reads
// its exempt amount from the same lines, so paper and document carry one figure. Pure
// functions of their arguments.
#include <cstdint>
#include <vector>

#include "domain/sales.h"

namespace pos::domain {

struct DocumentLine {
  int64_t quantity = 0;    // the line's quantity, 1 when it is 0 or less
  int64_t unit_price = 0;  // whole pesos, hundredths dropped
  int64_t discount = 0;    // the line's share of the line and sale discounts
  bool exempt = false;     // VAT rate 0
  // Quantity × unit price less the discount, held within 64 bits.
  int64_t Stated() const;
};

// The lines in the sale's order, with their discounts from LineDiscounts.
std::vector<DocumentLine> DocumentLines(const Sale& sale);

// The discount of each line, in whole pesos, given the line amounts before discounts
// (`gross[i]` for `sale.items[i]`). When the lines come to more than the sale total, the
// difference is split over the lines with a positive amount: each line keeps its own discount
// (its `discount`, the promotions recorded against it and its stored share of the cart's
// discount) and shares the rest of the sale's discount in proportion to what is left of it,
// largest remainders rounding up, no line discounted below zero. When they come to the total or
// less, no line is discounted.
std::vector<int64_t> LineDiscounts(const Sale& sale, const std::vector<int64_t>& gross);

}  // namespace pos::domain
