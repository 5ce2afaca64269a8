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

// A part of the cart-level discount given for some lines only (a promotion scoped to
// categories, products or SKUs): its amount and the positions of the lines it matched.
struct TargetedDiscount {
  money::Amount amount;
  std::vector<size_t> lines;
};

// Each line's share of the cart-level discount, in whole pesos (the discount's own hundredths,
// if any, on the first line with room), never more than a line's total. Each targeted part goes
// to its own lines first, in proportion to their totals (positions outside the sale are
// ignored; what its lines cannot hold, and a part without lines, joins the rest); the rest (a
// manual discount, a code or promotion on the whole cart) goes over every line in proportion
// to the line totals. The shares add up to exactly CartLevelDiscount when the lines can hold
// it; targeted parts beyond it are cut in order.
std::vector<money::Amount> AllocateCartDiscount(const std::vector<SaleItem>& lines,
                                                money::Amount total,
                                                const std::vector<TargetedDiscount>& targeted = {});

// The targeted parts of a sale's promotions: those given for some of its lines, in order.
std::vector<TargetedDiscount> TargetedDiscounts(const std::vector<AppliedPromotion>& promotions);

// What each line can still take once the targeted parts sit on it, placed in order as
// AllocateCartDiscount places them: `totals` are the line totals (hundredths), a negative one
// holding nothing. Pricing bounds a new scoped discount by it, so no part of one ever has to
// leave its lines.
std::vector<int64_t> RoomLeftByTargeted(const std::vector<int64_t>& totals,
                                        const std::vector<TargetedDiscount>& targeted);

// Sets `cart_discount_share` of the lines of a sale charged `total`, unless they carry some.
void AssignCartDiscountShares(std::vector<SaleItem>& lines, money::Amount total,
                              const std::vector<TargetedDiscount>& targeted = {});

// Whether any line carries a share (sales stored before the shares were kept read as none).
bool HasCartDiscountShares(const std::vector<SaleItem>& lines);

// A line's total net of its share of the cart-level discount.
money::Amount NetLineTotal(const SaleItem& line);

}  // namespace pos::domain
