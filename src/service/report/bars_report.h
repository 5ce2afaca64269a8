#pragma once
// Ice-cream bars sold per product: half bars from the line's add-ons, or from the product
// name's default size times the quantity when the add-ons carry none.
#include <vector>

#include "domain/report_records.h"
#include "domain/report_scope.h"
#include "domain/report_source.h"

namespace pos::report {

struct BarsReport {
  std::vector<BarsRow> rows;  // most half bars first, then by name
  BarsTotals totals;
};

// Built from already read lines, so the rules can be checked without a database.
BarsReport BuildBarsReport(const std::vector<ItemBars>& lines, const CategoryMap& categories);
BarsReport BuildBarsReportFromSums(const std::vector<BarSums>& sums, const CategoryMap& categories);
BarsReport LoadBarsReport(const SalesReportSource& source, const SalesScope& scope);

}  // namespace pos::report
