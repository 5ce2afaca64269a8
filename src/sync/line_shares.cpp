/*
 * Settles how a received sale's discount is split over its lines, on a copy that leaves the sale
 * untouched. Lines without shares get them assigned and return at once. Shares already present
 * pass if they equal the split computed here; otherwise each is bounded by its line and their sum
 * must match exactly.
 */
#include "sync/line_shares.h"

#include <fmt/core.h>

#include "base/text.h"
#include "domain/cart_discount.h"

namespace pos::sync {

namespace {

using money::Amount;

std::unexpected<Error> Refuse(const std::string& why) {
  return Fail("venta rechazada: " + why);
}

}  // namespace

Result<std::vector<domain::SaleItem>> LinesWithShares(const domain::Sale& sale) {
  std::vector<domain::SaleItem> lines = sale.items;
  const auto targeted = domain::TargetedDiscounts(sale.promotions);
  if (!domain::HasCartDiscountShares(lines)) {
    domain::AssignCartDiscountShares(lines, sale.total, targeted);
    return lines;
  }
  // The till's split as it makes it is always its own, even where lines of a few cents could
  // not hold a whole peso of it.
  const std::vector<Amount> own = domain::AllocateCartDiscount(lines, sale.total, targeted);
  bool as_made = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    as_made = as_made && own[i] == lines[i].cart_discount_share;
  }
  if (as_made) return lines;
  // 128 bits wide, so adding many 64-bit shares cannot overflow before the comparison below.
  __int128 carried = 0;
  for (const domain::SaleItem& line : lines) {
    const Amount share = line.cart_discount_share;
    if (share.IsNegative()) {
      return Refuse(fmt::format("la parte del descuento de {} es negativa ({})",
                                text::Quote(line.product_name), share.CLPString()));
    }
    // A line with a negative total has room for 0, so only a zero share passes.
    const Amount room = line.total.IsNegative() ? Amount() : line.total;
    if (share > room) {
      return Refuse(
          fmt::format("la parte del descuento de {} ({}) supera el total de la línea ({})",
                      text::Quote(line.product_name), share.CLPString(), room.CLPString()));
    }
    carried += share.Value();
  }
  const int64_t discount = domain::CartLevelDiscount(lines, sale.total);
  // Lines of 1000 and 500 in a sale of 1400 leave a discount of 100: shares of 60 and 30 carry 90
  // and are refused.
  if (carried != discount) {
    // Clamped for the message only; negative shares were refused above, so the sum has no lower
    // limit to check.
    const Amount sum(carried > INT64_MAX ? INT64_MAX : static_cast<int64_t>(carried));
    return Refuse(fmt::format(
        "las partes del descuento de las líneas suman {} y el descuento sobre las líneas es {}",
        sum.CLPString(), Amount(discount).CLPString()));
  }
  return lines;
}

}  // namespace pos::sync
