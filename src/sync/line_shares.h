#pragma once
// Each line's share of a received sale's cart-level discount, as the centre stores it: the
// till's own, so that the centre's receipts, panel and reports give the till's figures. A sale
// from a till that sends no shares (an earlier version) gets them spread as the till spreads
// them, each promotion's part on the lines it names when the sale names them.
#include <vector>

#include "base/error.h"
#include "domain/sales.h"

namespace pos::sync {

// The sale's lines with their shares. The shares a sale carries are kept when they are the
// till's split, or each is between 0 and its line's total and together they make the cart-level
// discount (the lines' totals less the sale's); otherwise the sale is refused
// ("venta rechazada: ...", naming the line).
Result<std::vector<domain::SaleItem>> LinesWithShares(const domain::Sale& sale);

}  // namespace pos::sync
