/*
 * Derives the whole-cart discount from the gap between the line totals and the amount charged,
 * then divides it over the lines. Targeted parts go first and use up room on their lines; the
 * remainder is spread over the whole sale within the room still left. Both passes use the same
 * proportional splitter, fed with whole pesos, and one vector of room in hundredths that shrinks
 * as shares land. The shares are then stored on the lines, where net totals read them.
 */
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
    // A missing or negative weight counts as zero: the entry gets no proportional part but can
    // still receive left-over units up to its cap.
    return i < weights.size() && weights[i] > 0 ? Wide(weights[i]) : Wide(0);
  };
  Wide total_weight = 0;
  for (size_t i = 0; i < n; ++i) {
    if (caps[i] > 0) total_weight += weight(i);
  }
  // -1 keeps an entry out of the rounding pass, because its cap is 0 or less or its floor already
  // fills it. The descending sort puts these last, so the pass can stop at the first one.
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
  // Stability settles ties by position: 10 over three equal weights with ample caps gives floors
  // 3, 3, 3, and the odd unit makes it 4, 3, 3.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return remainder[a] > remainder[b]; });
  for (size_t i : order) {
    if (left == 0 || remainder[i] < 0) break;
    if (out[i] < caps[i]) {
      ++out[i];
      --left;
    }
  }
  // Places what full entries could not hold: 10 with weights 3 and 1 and caps 5 and 10 stands at 5
  // and 3 here, and the remaining 2 go to the second.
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

namespace {

// Splits `amount` hundredths over the lines `at` in proportion to their `totals`, in whole
// pesos (the hundredths on the first line with room), within each line's `room`; adds the
// shares to `out`, takes them from `room`, and returns what was placed.
int64_t SpreadOver(int64_t amount, const std::vector<int64_t>& totals,
                   const std::vector<size_t>& at, std::vector<int64_t>& room,
                   std::vector<int64_t>& out) {
  if (amount <= 0 || at.empty()) return 0;
  std::vector<int64_t> weights(at.size(), 0), caps(at.size(), 0);
  for (size_t k = 0; k < at.size(); ++k) {
    weights[k] = std::max<int64_t>(totals[at[k]], 0);
    // Rounding down keeps whole-peso shares inside the room: 1990 hundredths allow 19 pesos. The
    // weights stay the original totals even after earlier parts have used some room.
    caps[k] = room[at[k]] / kPeso;
  }
  const std::vector<int64_t> pesos = SplitByWeight(amount / kPeso, weights, caps);
  int64_t cents = amount % kPeso;
  int64_t placed = 0;
  for (size_t k = 0; k < at.size(); ++k) {
    const size_t i = at[k];
    int64_t share = pesos[k] * kPeso;
    // The odd hundredths are not divided: they go in one piece to the first line that can hold
    // them on top of its pesos. If none can, they stay out of the returned sum.
    if (cents > 0 && share + cents <= room[i]) {
      share += cents;
      cents = 0;
    }
    room[i] -= share;
    out[i] += share;
    placed += share;
  }
  return placed;
}

// Each line's room: its total, 0 when negative.
std::vector<int64_t> FullRoom(const std::vector<int64_t>& totals) {
  std::vector<int64_t> room(totals.size(), 0);
  for (size_t i = 0; i < totals.size(); ++i) room[i] = std::max<int64_t>(totals[i], 0);
  return room;
}

// Places the targeted parts in order, each on its own lines and within `left` (the discount
// not yet placed); returns what is still to be placed.
int64_t PlaceTargeted(int64_t left, const std::vector<int64_t>& totals,
                      const std::vector<TargetedDiscount>& targeted, std::vector<int64_t>& room,
                      std::vector<int64_t>& out) {
  const size_t n = totals.size();
  for (const TargetedDiscount& t : targeted) {
    std::vector<size_t> at;
    for (size_t i : t.lines) {
      // A repeated position would offer the same room twice and could drive it below zero.
      if (i < n && std::find(at.begin(), at.end(), i) == at.end()) at.push_back(i);
    }
    // Ties and odd hundredths then follow the sale's order, not the order in which the positions
    // were listed.
    std::sort(at.begin(), at.end());
    left -=
        SpreadOver(std::min(std::max<int64_t>(t.amount.Value(), 0), left), totals, at, room, out);
  }
  return left;
}

std::vector<int64_t> TotalsOf(const std::vector<SaleItem>& lines) {
  std::vector<int64_t> totals;
  totals.reserve(lines.size());
  for (const SaleItem& line : lines) totals.push_back(line.total.Value());
  return totals;
}

}  // namespace

std::vector<money::Amount> AllocateCartDiscount(const std::vector<SaleItem>& lines,
                                                money::Amount total,
                                                const std::vector<TargetedDiscount>& targeted) {
  const size_t n = lines.size();
  std::vector<money::Amount> shares(n);
  int64_t left = CartLevelDiscount(lines, total);
  if (left == 0) return shares;
  const std::vector<int64_t> totals = TotalsOf(lines);
  std::vector<int64_t> room = FullRoom(totals);
  std::vector<int64_t> out(n, 0);
  // With line totals 3000 and 1000, a charge of 3500 and 100 targeted at the second line, that
  // line takes 100 here; the other 400 split 300 and 100, giving shares of 300 and 200.
  left = PlaceTargeted(left, totals, targeted, room, out);
  std::vector<size_t> every(n);
  std::iota(every.begin(), every.end(), size_t{0});
  SpreadOver(left, totals, every, room, out);
  for (size_t i = 0; i < n; ++i) shares[i] = money::Amount(out[i]);
  return shares;
}

std::vector<int64_t> RoomLeftByTargeted(const std::vector<int64_t>& totals,
                                        const std::vector<TargetedDiscount>& targeted) {
  std::vector<int64_t> room = FullRoom(totals);
  std::vector<int64_t> out(totals.size(), 0);
  // The maximum as starting amount means that only the lines' room can cut a part.
  PlaceTargeted(INT64_MAX, totals, targeted, room, out);
  return room;
}

std::vector<TargetedDiscount> TargetedDiscounts(const std::vector<AppliedPromotion>& promotions) {
  std::vector<TargetedDiscount> targeted;
  for (const AppliedPromotion& p : promotions) {
    if (!p.line_positions.empty()) targeted.push_back({p.discount_amount, p.line_positions});
  }
  return targeted;
}

bool HasCartDiscountShares(const std::vector<SaleItem>& lines) {
  return std::any_of(lines.begin(), lines.end(),
                     [](const SaleItem& l) { return !l.cart_discount_share.IsZero(); });
}

void AssignCartDiscountShares(std::vector<SaleItem>& lines, money::Amount total,
                              const std::vector<TargetedDiscount>& targeted) {
  // One non-zero share marks the sale as already allocated, so a later call changes nothing, even
  // with another total.
  if (HasCartDiscountShares(lines)) return;
  const std::vector<money::Amount> shares = AllocateCartDiscount(lines, total, targeted);
  for (size_t i = 0; i < lines.size(); ++i) lines[i].cart_discount_share = shares[i];
}

money::Amount NetLineTotal(const SaleItem& line) {
  return money::Amount(line.total.Value() - line.cart_discount_share.Value());
}

}  // namespace pos::domain
