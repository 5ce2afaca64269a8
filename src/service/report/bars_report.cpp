#include "service/report/bars_report.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "domain/base_bars.h"
#include "service/report/product_report.h"

namespace pos::report {

BarsReport BuildBarsReport(const std::vector<ItemBars>& lines, const CategoryMap& categories) {
  BarsReport rep;
  std::unordered_map<std::string, size_t> index;  // product id "|" name -> row
  for (const auto& line : lines) {
    int64_t half_bars = line.addon_bars;
    if (half_bars == 0) {
      int64_t qty = line.quantity <= 0 ? 1 : line.quantity;
      half_bars = domain::DefaultBaseBarUnitsForProductName(line.product_name) * qty;
    }
    if (half_bars == 0) continue;
    std::string key = line.product_id + "|" + line.product_name;
    auto [it, added] = index.try_emplace(key, rep.rows.size());
    if (added) {
      BarsRow row;
      row.product_name = line.product_name;
      row.sku = line.sku;
      row.category = CategoryOf(categories, line.product_id);
      rep.rows.push_back(std::move(row));
    }
    BarsRow& row = rep.rows[it->second];
    row.units += line.quantity;
    row.half_bars += half_bars;
  }
  for (auto& row : rep.rows) {
    row.bars = domain::FormatBaseBars(row.half_bars);
    rep.totals.units += row.units;
    rep.totals.half_bars += row.half_bars;
  }
  rep.totals.products = static_cast<int64_t>(rep.rows.size());
  std::sort(rep.rows.begin(), rep.rows.end(), [](const BarsRow& a, const BarsRow& b) {
    if (a.half_bars != b.half_bars) return a.half_bars > b.half_bars;
    return a.product_name < b.product_name;
  });
  return rep;
}

BarsReport LoadBarsReport(const SalesReportSource& source, const SalesScope& scope) {
  return BuildBarsReport(source.SoldLines(scope), source.CategoryByProduct());
}

}  // namespace pos::report
