#include "dte/discounts.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace pos::dte {
namespace {

using Wide = __int128;
constexpr Wide kMax64 = std::numeric_limits<int64_t>::max();

// The line's own discount in hundredths: its `discount` and the promotions recorded against it.
Wide OwnDiscount(const domain::Sale& sale, const domain::SaleItem& line) {
  Wide own = std::max<int64_t>(line.discount.Value(), 0);
  if (line.id.empty()) return own;
  for (const domain::AppliedPromotion& p : sale.promotions) {
    if (p.sale_item_id == line.id) own += std::max<int64_t>(p.discount_amount.Value(), 0);
  }
  return own;
}

}  // namespace

std::vector<int64_t> LineDiscounts(const domain::Sale& sale, const std::vector<int64_t>& gross) {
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
    if (i < sale.items.size()) line_total -= OwnDiscount(sale, sale.items[i]);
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

  std::vector<Wide> net(n, 0), remainder(n, -1);
  Wide left = stated;
  for (size_t i = 0; i < n; ++i) {
    if (gross[i] <= 0) continue;
    const Wide share = stated * weight[i];
    net[i] = share / total_weight;
    remainder[i] = share % total_weight;
    if (net[i] >= gross[i]) {
      net[i] = gross[i];
      remainder[i] = -1;  // full: takes no rounding peso
    }
    left -= net[i];
  }
  // Rounding: one peso each to the largest remainders (the earlier line on a tie).
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return remainder[a] > remainder[b]; });
  for (size_t i : order) {
    if (left == 0 || remainder[i] < 0) break;
    if (net[i] < gross[i]) {
      ++net[i];
      --left;
    }
  }
  // Lines held at their full amount leave pesos over: the other lines take them in order.
  for (size_t i = 0; i < n && left > 0; ++i) {
    if (gross[i] <= 0) continue;
    const Wide take = std::min<Wide>(left, gross[i] - net[i]);
    net[i] += take;
    left -= take;
  }
  for (size_t i = 0; i < n; ++i) {
    if (gross[i] > 0) out[i] = static_cast<int64_t>(gross[i] - net[i]);
  }
  return out;
}

}  // namespace pos::dte
