/*
 * Gathers the sales panel's figures by asking the source for each over one scope, then works out
 * the average ticket, category shares and units per sale. Both averages read kpi, so it has to be
 * loaded first.
 */
#include "service/report/indicators.h"

#include <cstdio>

#include "service/report/product_report.h"

namespace pos::report {

std::string UnitsPerSaleText(int64_t items, int64_t sales) {
  if (sales <= 0) return "0.0";
  char buf[64];
  // 7 units over 2 sales give "3.5".
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(items) / static_cast<double>(sales));
  return buf;
}

SalesIndicators LoadSalesIndicators(const SalesReportSource& source, const SalesScope& scope) {
  SalesIndicators ind;
  ind.kpi = source.Kpi(scope);
  // Integer division drops the remainder: 10000 over 3 sales gives 3333.
  ind.kpi.avg_ticket = ind.kpi.total_sales > 0
                           ? money::Amount(ind.kpi.total_revenue.Value() / ind.kpi.total_sales)
                           : money::Amount();
  ind.payments = source.Payments(scope);
  ind.by_hour = source.ByHour(scope);
  ind.by_day = source.ByWeekday(scope);
  ind.categories = ReportByCategory(source, scope).rows;
  // ReportByCategory leaves the shares unset; here they are taken over the categories' own total.
  ApplyPercentages(ind.categories, TotalsOf(ind.categories).total);
  ind.top_products = source.TopProducts(scope, kTopProductsLimit);
  ind.promotions = source.Promotions(scope);
  ind.daily_trend = source.DailyTrendRows(scope);
  ind.units_per_sale = UnitsPerSaleText(ind.kpi.total_items, ind.kpi.total_sales);
  return ind;
}

}  // namespace pos::report
