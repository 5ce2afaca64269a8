/*
 * Reports how many base bars the sold products used, counted in half bars. The three entry points
 * lead to BuildBarsReportFromSums, which merges the sums into rows, then formats and totals them,
 * and sorts last. Sums come either from single lines through SumBars or already added up from the
 * report source.
 */
#include "service/report/bars_report.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "domain/base_bars.h"
#include "service/report/product_report.h"

namespace pos::report {

BarsReport BuildBarsReportFromSums(const std::vector<BarSums>& sums,
                                   const CategoryMap& categories) {
  BarsReport rep;
  // Holds positions rather than pointers, since `rows` may reallocate as it grows. They are valid
  // only until the sort.
  std::unordered_map<std::string, size_t> index;  // product id "|" name -> row
  for (const auto& s : sums) {
    // Lines without add-on bars take the name's default size; a name without one sells none.
    const int64_t per_unit = domain::DefaultBaseBarUnitsForProductName(s.product_name);
    // Plain units count only when the name has a default size; otherwise they would inflate the
    // units of a row that used no bars for them.
    const bool plain_count = per_unit != 0 && s.plain_lines > 0;
    if (s.bar_lines == 0 && !plain_count) continue;
    auto [it, added] = index.try_emplace(s.product_id + "|" + s.product_name, rep.rows.size());
    if (added) {
      BarsRow row;
      row.product_name = s.product_name;
      row.sku = s.sku;
      row.category = CategoryOf(categories, s.product_id);
      rep.rows.push_back(std::move(row));
    }
    BarsRow& row = rep.rows[it->second];
    row.units += s.bar_units + (plain_count ? s.plain_units : 0);
    // With 1 half bar from add-ons, a default of 2 and a plain weight of 3, the row gains 1 + 2 *
    // 3 = 7.
    row.half_bars += s.bars + per_unit * s.plain_weight;
  }
  for (auto& row : rep.rows) {
    row.bars = domain::FormatBaseBars(row.half_bars);
    rep.totals.units += row.units;
    rep.totals.half_bars += row.half_bars;
  }
  // Counts rows, so one product id sold under two names counts as two.
  rep.totals.products = static_cast<int64_t>(rep.rows.size());
  std::sort(rep.rows.begin(), rep.rows.end(), [](const BarsRow& a, const BarsRow& b) {
    if (a.half_bars != b.half_bars) return a.half_bars > b.half_bars;
    return a.product_name < b.product_name;
  });
  return rep;
}

BarsReport BuildBarsReport(const std::vector<ItemBars>& lines, const CategoryMap& categories) {
  return BuildBarsReportFromSums(SumBars(lines), categories);
}

BarsReport LoadBarsReport(const SalesReportSource& source, const SalesScope& scope) {
  return BuildBarsReportFromSums(source.SoldBars(scope), source.CategoryByProduct());
}

}  // namespace pos::report
