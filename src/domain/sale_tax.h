#pragma once
// The VAT a sale stores, taken from the figure its receipt and tax document carry, so anything
// that reads the stored rows (the history's exports, the centre, the dump) states the VAT that
// was printed, to the peso.
#include <cstdint>

#include "domain/sales.h"

namespace pos::domain {

// Sets each line's `tax_amount` and the sale's `tax_total` for a sale issued as `doc_type`.
// The sale's VAT is the receipt's (ComputeReceiptAmounts: worked out on the taxed total, after
// every discount); it is split over the taxed lines in proportion to what the tax document
// states for each (its total less its discounts), the largest remainders taking the leftover
// pesos, so the lines add up to it exactly. Exempt lines (tax rate 0), lines stating nothing
// and every line of an exempt document carry 0. Figures are whole pesos (multiples of 100
// hundredths); `tax_total` is the lines' sum. Call it once the lines hold their shares of the
// cart discount.
void AssignSaleTax(Sale& sale, int64_t doc_type);

}  // namespace pos::domain
