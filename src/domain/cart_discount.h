#pragma once
// How the discounts given on the whole cart reach its lines. Every place that needs a line net
// of them (the stored lines, the reports, the tax document, the ERP) reads the same shares.
#include <cstdint>
#include <vector>

#include "domain/sales.h"

namespace pos::domain {

// Splits `amount` (>= 0) over the entries in proportion to `weights`: each entry gets the floor
// of its exact part, then one unit each to the largest remainders (the earlier entry on a tie),
// never more than its cap; what the caps leave over goes to the entries in order. Entries with a
// cap of 0 or less take nothing. When the caps hold less than `amount`, they are filled.
std::vector<int64_t> SplitByWeight(int64_t amount, const std::vector<int64_t>& weights,
                                   const std::vector<int64_t>& caps);

// The cart-level discount of a sale: its lines' totals less what the sale charged (`total`), in
// hundredths; 0 when the lines come to the total or less.
int64_t CartLevelDiscount(const std::vector<SaleItem>& lines, money::Amount total);

// Each line's share of the cart-level discount, in whole pesos (the discount's own hundredths,
// if any, on the first line with room), in proportion to the line totals and never more than a
// line's total. The shares add up to exactly CartLevelDiscount when the lines can hold it.
std::vector<money::Amount> AllocateCartDiscount(const std::vector<SaleItem>& lines,
                                                money::Amount total);

// Sets `cart_discount_share` of the lines of a sale charged `total`, unless they carry some.
void AssignCartDiscountShares(std::vector<SaleItem>& lines, money::Amount total);

// Whether any line carries a share (sales stored before the shares were kept read as none).
bool HasCartDiscountShares(const std::vector<SaleItem>& lines);

// A line's total net of its share of the cart-level discount.
money::Amount NetLineTotal(const SaleItem& line);

}  // namespace pos::domain
