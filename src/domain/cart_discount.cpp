#include "domain/cart_discount.h"

#include <algorithm>
#include <numeric>

namespace pos::domain {

namespace {

using Wide = __int128;
constexpr int64_t kPeso = 100;

}  // namespace

std::vector<int64_t> SplitByWeight(int64_t amount, const std::vector<int64_t>& weights,
                                   const std::vector<int64_t>& caps) {
  const size_t n = caps.size();
  std::vector<int64_t> out(n, 0);
  if (amount <= 0) return out;
  auto weight = [&](size_t i) -> Wide {
    return i < weights.size() && weights[i] > 0 ? Wide(weights[i]) : Wide(0);
  };
  Wide total_weight = 0;
  for (size_t i = 0; i < n; ++i) {
    if (caps[i] > 0) total_weight += weight(i);
  }
  std::vector<Wide> remainder(n, -1);
  Wide left = amount;
  for (size_t i = 0; i < n; ++i) {
    if (caps[i] <= 0) continue;
    remainder[i] = 0;
    if (total_weight > 0) {
      const Wide part = Wide(amount) * weight(i);
      Wide share = part / total_weight;
      remainder[i] = part % total_weight;
      if (share >= caps[i]) {
        share = caps[i];
        remainder[i] = -1;  // full: takes no rounding unit
      }
      out[i] = static_cast<int64_t>(share);
      left -= share;
    }
  }
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return remainder[a] > remainder[b]; });
  for (size_t i : order) {
    if (left == 0 || remainder[i] < 0) break;
    if (out[i] < caps[i]) {
      ++out[i];
      --left;
    }
  }
  for (size_t i = 0; i < n && left > 0; ++i) {
    if (caps[i] <= 0) continue;
    const Wide take = std::min<Wide>(left, Wide(caps[i]) - out[i]);
    out[i] += static_cast<int64_t>(take);
    left -= take;
  }
  return out;
}

int64_t CartLevelDiscount(const std::vector<SaleItem>& lines, money::Amount total) {
  Wide sum = 0;
  for (const SaleItem& line : lines) sum += line.total.Value();
  const Wide discount = sum - total.Value();
  if (discount <= 0) return 0;
  return discount > INT64_MAX ? INT64_MAX : static_cast<int64_t>(discount);
}

std::vector<money::Amount> AllocateCartDiscount(const std::vector<SaleItem>& lines,
                                                money::Amount total) {
  const size_t n = lines.size();
  std::vector<money::Amount> out(n);
  const int64_t discount = CartLevelDiscount(lines, total);
  if (discount == 0) return out;
  std::vector<int64_t> weights(n, 0), caps(n, 0);
  for (size_t i = 0; i < n; ++i) {
    weights[i] = std::max<int64_t>(lines[i].total.Value(), 0);
    caps[i] = weights[i] / kPeso;
  }
  const std::vector<int64_t> pesos = SplitByWeight(discount / kPeso, weights, caps);
  int64_t cents = discount % kPeso;
  for (size_t i = 0; i < n; ++i) {
    int64_t share = pesos[i] * kPeso;
    if (cents > 0 && share + cents <= weights[i]) {
      share += cents;
      cents = 0;
    }
    out[i] = money::Amount(share);
  }
  return out;
}

bool HasCartDiscountShares(const std::vector<SaleItem>& lines) {
  return std::any_of(lines.begin(), lines.end(),
                     [](const SaleItem& l) { return !l.cart_discount_share.IsZero(); });
}

void AssignCartDiscountShares(std::vector<SaleItem>& lines, money::Amount total) {
  if (HasCartDiscountShares(lines)) return;
  const std::vector<money::Amount> shares = AllocateCartDiscount(lines, total);
  for (size_t i = 0; i < lines.size(); ++i) lines[i].cart_discount_share = shares[i];
}

money::Amount NetLineTotal(const SaleItem& line) {
  return money::Amount(line.total.Value() - line.cart_discount_share.Value());
}

}  // namespace pos::domain
