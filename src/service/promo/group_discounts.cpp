// The multi-unit promotion types. Their rules speak of single units sorted cheapest first; all
// units of one line share one price, so a line is one run of equal units and every rule is
// worked out per run (and per stretch of runs for packs) without listing the units. Work grows
// with the number of lines, never with their quantities.
#include <algorithm>

#include "service/promo/cart_facts.h"
#include "service/promo/discounts.h"

namespace pos::service::promo_detail {

using money::Amount;

namespace {

struct Run {
  size_t line;
  Wide price;  // one unit
  Wide count;  // units of the line
};

// Stable by price: equal prices keep cart-line order, as the sorted units would.
void SortRuns(std::vector<Run>& runs) {
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Run& a, const Run& b) { return a.price < b.price; });
}

std::vector<Run> MatchingRuns(const domain::Promotion& promo, const Cart& cart,
                              const std::vector<LineFacts>& facts) {
  Scope scope(promo);
  std::vector<Run> runs;
  for (size_t i = 0; i < cart.items.size(); ++i) {
    if (facts[i].quantity <= 0 || !scope.Matches(cart.items[i])) continue;
    runs.push_back({i, facts[i].BasePrice(promo.exclude_addons).Value(), facts[i].quantity});
  }
  SortRuns(runs);
  return runs;
}

Wide TotalUnits(const std::vector<Run>& runs) {
  Wide total = 0;
  for (const Run& r : runs) total += r.count;
  return total;
}

// Sums per cart line.
class LineSums {
 public:
  explicit LineSums(size_t lines) : sums_(lines, 0), touched_(lines, false) {}
  void Add(size_t line, Wide amount) {
    sums_[line] += amount;
    touched_[line] = true;
  }

  // One entry per touched line in ascending line index; with `positive_only` the lines whose
  // sum is 0 or below are left out.
  pos::Result<std::vector<AppliedDiscount>> Entries(const domain::Promotion& promo,
                                                    bool positive_only) const {
    std::vector<AppliedDiscount> out;
    for (size_t i = 0; i < sums_.size(); ++i) {
      if (!touched_[i] || (positive_only && sums_[i] <= 0)) continue;
      auto amount = Narrow(sums_[i]);
      if (!amount) return std::unexpected(Overflow("descuento \"" + promo.name + "\""));
      out.push_back({promo.id, promo.name, static_cast<int64_t>(i), *amount});
    }
    return out;
  }

 private:
  std::vector<Wide> sums_;
  std::vector<bool> touched_;
};

// Of the positions 0..n-1 of the sorted units, how many fall on the first `get` places of
// their group of `group` units.
Wide DiscountedPositions(Wide n, Wide group, Wide get) {
  return (n / group) * get + std::min(n % group, get);
}

// Calls `f(run, discounted units)` for each run that has units on the first `get` places of a
// whole group; units after the last whole group are left alone.
template <class F>
void ForDiscountedUnits(const std::vector<Run>& runs, Wide group, Wide get, F f) {
  Wide limit = (TotalUnits(runs) / group) * group;
  Wide pos = 0;
  for (const Run& run : runs) {
    Wide start = pos;
    Wide end = std::min(pos + run.count, limit);
    pos += run.count;
    if (end <= start) continue;
    Wide units = DiscountedPositions(end, group, get) - DiscountedPositions(start, group, get);
    if (units > 0) f(run, units);
  }
}

}  // namespace

pos::Result<std::vector<AppliedDiscount>> BuyXGetY(const domain::Promotion& promo, const Cart& cart,
                                                   const std::vector<LineFacts>& facts) {
  if (promo.buy_quantity <= 0 || promo.get_quantity <= 0) return std::vector<AppliedDiscount>{};
  const int64_t percent = promo.value >= 1 && promo.value <= 99 ? promo.value : 100;
  std::vector<Run> runs = MatchingRuns(promo, cart, facts);
  Wide group = Wide(promo.buy_quantity) + promo.get_quantity;
  LineSums sums(cart.items.size());
  bool overflow = false;
  ForDiscountedUnits(runs, group, promo.get_quantity, [&](const Run& run, Wide units) {
    // Each free unit is rounded by itself, as the rule discounts unit by unit.
    auto each = Percent(Amount(static_cast<int64_t>(run.price)), percent);
    if (!each) {
      overflow = true;
      return;
    }
    sums.Add(run.line, units * each->Value());
  });
  if (overflow) return std::unexpected(Overflow("descuento \"" + promo.name + "\""));
  return sums.Entries(promo, false);
}

pos::Result<std::vector<AppliedDiscount>> SecondUnitPrice(const domain::Promotion& promo,
                                                          const Cart& cart,
                                                          const std::vector<LineFacts>& facts) {
  const Wide buy = promo.buy_quantity > 0 ? promo.buy_quantity : 1;
  const Wide get = promo.get_quantity > 0 ? promo.get_quantity : 1;
  const Wide price = promo.value;
  if (price < 0) return std::vector<AppliedDiscount>{};
  std::vector<Run> runs = MatchingRuns(promo, cart, facts);
  LineSums sums(cart.items.size());
  ForDiscountedUnits(runs, buy + get, get, [&](const Run& run, Wide units) {
    if (run.price > price) sums.Add(run.line, units * (run.price - price));
  });
  return sums.Entries(promo, true);
}

pos::Result<std::vector<AppliedDiscount>> NForPrice(const domain::Promotion& promo,
                                                    const Cart& cart,
                                                    const std::vector<LineFacts>& facts) {
  const Wide n = promo.buy_quantity;
  const Wide price = promo.value;
  if (n < 2 || price <= 0) return std::vector<AppliedDiscount>{};
  std::vector<Run> runs = MatchingRuns(promo, cart, facts);
  LineSums sums(cart.items.size());

  // A group spread over several runs: the excess over the price is taken from its units
  // cheapest first, each unit giving at most its own price, until it is spent.
  struct Portion {
    size_t line;
    Wide price;
    Wide count;
  };
  std::vector<Portion> open;
  Wide open_units = 0;
  auto settle = [&]() {
    Wide sum = 0;
    for (const Portion& p : open) sum += p.price * p.count;
    Wide excess = sum - price;
    for (const Portion& p : open) {
      if (excess <= 0) break;
      Wide take = std::min(p.price * p.count, excess);
      sums.Add(p.line, take);
      excess -= take;
    }
    open.clear();
    open_units = 0;
  };

  for (const Run& run : runs) {
    Wide left = run.count;
    if (open_units > 0) {
      Wide take = std::min(left, n - open_units);
      open.push_back({run.line, run.price, take});
      open_units += take;
      left -= take;
      if (open_units == n) settle();
    }
    if (left == 0) continue;
    // Whole groups inside this run are alike: each gives its excess to this line (the excess
    // is below the group's sum because the price is positive).
    Wide whole = left / n;
    Wide excess = n * run.price - price;
    if (whole > 0 && excess > 0) sums.Add(run.line, whole * excess);
    left -= whole * n;
    if (left > 0) {
      open.push_back({run.line, run.price, left});
      open_units = left;
    }
  }
  return sums.Entries(promo, true);
}

pos::Result<std::vector<AppliedDiscount>> QuantityDiscount(const domain::Promotion& promo,
                                                           const Cart& cart,
                                                           const std::vector<LineFacts>& facts) {
  const int64_t minimum = promo.buy_quantity;
  const int64_t percent = promo.value;
  if (minimum <= 0 || percent <= 0) return std::vector<AppliedDiscount>{};
  Scope scope(promo);
  LineSums sums(cart.items.size());
  Wide quantity = 0;
  for (size_t i = 0; i < cart.items.size(); ++i) {
    if (!scope.Matches(cart.items[i])) continue;
    auto share = Percent(facts[i].BaseAmount(promo.exclude_addons), percent);
    if (!share) return std::unexpected(Overflow("descuento \"" + promo.name + "\""));
    sums.Add(i, share->Value());
    quantity += facts[i].quantity;
  }
  if (quantity < minimum) return std::vector<AppliedDiscount>{};
  return sums.Entries(promo, true);
}

pos::Result<std::vector<AppliedDiscount>> PackPrice(const domain::Promotion& promo,
                                                    const Cart& cart,
                                                    const std::vector<LineFacts>& facts) {
  const Wide price = promo.value;
  std::vector<std::string> components = SplitCSV(promo.product_ids);
  if (price <= 0 || components.size() < 2) return std::vector<AppliedDiscount>{};

  std::vector<std::vector<Run>> units(components.size());
  Wide packs = -1;
  for (size_t c = 0; c < components.size(); ++c) {
    for (size_t i = 0; i < cart.items.size(); ++i) {
      const checkout::CartItem& item = cart.items[i];
      if (facts[i].quantity <= 0) continue;
      if (item.product_id != components[c] && item.sku != components[c]) continue;
      units[c].push_back({i, facts[i].BasePrice(promo.exclude_addons).Value(), facts[i].quantity});
    }
    SortRuns(units[c]);
    Wide total = TotalUnits(units[c]);
    packs = packs < 0 ? total : std::min(packs, total);
  }

  // Pack k takes the k-th cheapest unit of every component. Between two run boundaries of any
  // component the packs are alike, so each such stretch is settled once and multiplied.
  LineSums sums(cart.items.size());
  std::vector<size_t> run(components.size(), 0);
  std::vector<Wide> used(components.size(), 0);
  for (Wide k = 0; k < packs;) {
    Wide stretch = packs - k;
    Wide sum = 0;
    for (size_t c = 0; c < components.size(); ++c) {
      const Run& r = units[c][run[c]];
      stretch = std::min(stretch, r.count - used[c]);
      sum += r.price;
    }
    Wide excess = sum - price;
    for (size_t c = 0; c < components.size() && excess > 0; ++c) {
      const Run& r = units[c][run[c]];
      Wide take = std::min(r.price, excess);
      sums.Add(r.line, take * stretch);
      excess -= take;
    }
    k += stretch;
    for (size_t c = 0; c < components.size(); ++c) {
      used[c] += stretch;
      if (used[c] == units[c][run[c]].count) {
        ++run[c];
        used[c] = 0;
      }
    }
  }
  return sums.Entries(promo, true);
}

}  // namespace pos::service::promo_detail
