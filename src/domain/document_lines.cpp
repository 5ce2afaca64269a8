#include "domain/document_lines.h"

#include <algorithm>
#include <limits>

#include "domain/cart_discount.h"

namespace pos::domain {
namespace {

using Wide = __int128;
constexpr Wide kMax64 = std::numeric_limits<int64_t>::max();

// The line's own discount in hundredths: its `discount` and the promotions recorded against it.
Wide OwnDiscount(const Sale& sale, const SaleItem& line) {
  Wide own = std::max<int64_t>(line.discount.Value(), 0);
  if (line.id.empty()) return own;
  for (const AppliedPromotion& p : sale.promotions) {
    if (p.sale_item_id == line.id) own += std::max<int64_t>(p.discount_amount.Value(), 0);
  }
  return own;
}

}  // namespace

std::vector<int64_t> LineDiscounts(const Sale& sale, const std::vector<int64_t>& gross) {
  const size_t n = gross.size();
  std::vector<int64_t> out(n, 0);
  Wide all = 0, positive = 0;
  for (int64_t g : gross) {
    all += g;
    if (g > 0) positive += g;
  }
  const Wide paid = sale.total.Value() > 0 ? sale.total.Value() / 100 : 0;
  const Wide discount = all - paid;
  if (discount <= 0) return out;
  // What the positive lines state together once discounted.
  const Wide stated = positive - discount;

  // Each positive line's amount after its own discount, in hundredths: the sale's remaining
  // discount is shared in proportion to it.
  std::vector<Wide> weight(n, 0);
  Wide total_weight = 0;
  for (size_t i = 0; i < n; ++i) {
    if (gross[i] <= 0) continue;
    Wide line_total =
        i < sale.items.size() ? Wide(sale.items[i].total.Value()) : Wide(gross[i]) * 100;
    // The stored share of the cart's discount is already this line's: the rest is split.
    if (i < sale.items.size()) {
      line_total -= OwnDiscount(sale, sale.items[i]) + sale.items[i].cart_discount_share.Value();
    }
    weight[i] = std::max<Wide>(line_total, 0);
    total_weight += weight[i];
  }
  if (total_weight == 0) {
    for (size_t i = 0; i < n; ++i) {
      weight[i] = gross[i] > 0 ? gross[i] : 0;
      total_weight += weight[i];
    }
  }
  // Figures beyond any real sale: state the lines undiscounted rather than risk a wrong split.
  if (stated > kMax64 || total_weight > kMax64) return out;

  std::vector<int64_t> weights(n, 0), caps(n, 0);
  for (size_t i = 0; i < n; ++i) {
    weights[i] = static_cast<int64_t>(weight[i]);
    caps[i] = gross[i];
  }
  // The same split the stored lines got their cart shares from.
  const std::vector<int64_t> net = SplitByWeight(static_cast<int64_t>(stated), weights, caps);
  for (size_t i = 0; i < n; ++i) {
    if (gross[i] > 0) out[i] = static_cast<int64_t>(gross[i] - net[i]);
  }
  return out;
}

int64_t DocumentLine::Stated() const {
  const Wide stated = Wide(quantity) * unit_price - discount;
  return static_cast<int64_t>(std::clamp<Wide>(stated, -kMax64 - 1, kMax64));
}

std::vector<DocumentLine> DocumentLines(const Sale& sale) {
  std::vector<DocumentLine> lines;
  std::vector<int64_t> gross;
  lines.reserve(sale.items.size());
  gross.reserve(sale.items.size());
  for (const SaleItem& item : sale.items) {
    DocumentLine line;
    line.quantity = item.quantity > 0 ? item.quantity : 1;
    line.unit_price = item.unit_price.Pesos();
    line.exempt = item.tax_rate == 0;
    const Wide g = Wide(line.quantity) * line.unit_price;
    gross.push_back(static_cast<int64_t>(std::clamp<Wide>(g, -kMax64 - 1, kMax64)));
    lines.push_back(line);
  }
  const std::vector<int64_t> discounts = LineDiscounts(sale, gross);
  for (size_t i = 0; i < lines.size(); ++i) lines[i].discount = discounts[i];
  return lines;
}

}  // namespace pos::domain
