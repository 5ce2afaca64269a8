/*
 * Shapes rows read from the source into a report: picks the query for the grouping, fills in
 * categories and money texts, adds up the totals and gives each row its share. The per-category
 * grouping is the one built in memory, by merging per-product sums. Shares depend on the total of
 * all rows and so come last, while the money texts depend on their own row alone.
 */
#include "service/report/product_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace pos::report {

void FinalizeRow(ReportRow& r) {
  r.subtotal_text = r.subtotal.CLPString();
  r.discount_text = r.discount.CLPString();
  r.total_text = r.total.CLPString();
}

std::vector<ReportRow> FinalizeRows(std::vector<ReportRow> rows) {
  for (auto& r : rows) FinalizeRow(r);
  return rows;
}

void ApplyPercentage(ReportRow& r, money::Amount grand_total) {
  // 15100 of 100000 gives 15.1 and the text "15.1%". A zero grand total gives 0.0 instead of a
  // division by zero. Only the text is rounded, so the shown shares may not add up to exactly 100.
  r.percent = grand_total.IsZero() ? 0.0
                                   : static_cast<double>(r.total.Value()) /
                                         static_cast<double>(grand_total.Value()) * 100;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f%%", r.percent);
  r.percent_text = buf;
}

void ApplyPercentages(std::vector<ReportRow>& rows, money::Amount grand_total) {
  for (auto& r : rows) ApplyPercentage(r, grand_total);
}

ReportTotals TotalsOf(const std::vector<ReportRow>& rows) {
  ReportTotals t;
  t.rows = static_cast<int64_t>(rows.size());
  for (const auto& r : rows) {
    t.quantity += r.quantity;
    t.subtotal += r.subtotal;
    t.discount += r.discount;
    t.total += r.total;
  }
  return t;
}

namespace {

struct Agg {
  int64_t qty = 0;
  money::Amount subtotal, discount, total;
  int64_t sales = 0;
};

std::vector<ReportRow> WithCategories(std::vector<ReportRow> rows, const CategoryMap& cats) {
  for (auto& r : rows) r.category = CategoryOf(cats, r.product_id);
  return rows;
}

}  // namespace

Listed<ReportRow> ReportByCategory(const SalesReportSource& source, const SalesScope& scope) {
  CategoryMap cats = source.CategoryByProduct();
  SoldProducts sold = source.SalesByProduct(scope, cats);
  std::map<std::string, Agg> by_name;  // byte order of the names breaks ties below
  for (const auto& p : sold.products) {
    // Products with the same category name share one entry, which starts at zero when first met.
    Agg& a = by_name[CategoryOf(cats, p.product_id)];
    a.qty += p.quantity;
    a.subtotal += p.subtotal;
    a.discount += p.discount;
    a.total += p.total;
  }
  // Sales counts arrive ready per category. A name that no product brought in still gets a row,
  // with zero quantity and money.
  for (const auto& [name, n] : sold.category_sales) by_name[name].sales += n;
  std::vector<ReportRow> rows;
  rows.reserve(by_name.size());
  for (auto& [name, a] : by_name) {
    ReportRow r;
    r.category = name;
    r.sales_count = a.sales;
    r.quantity = a.qty;
    r.subtotal = a.subtotal;
    r.discount = a.discount;
    r.total = a.total;
    rows.push_back(std::move(r));
  }
  // Stability matters: rows with equal totals keep the name order they had in the map.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ReportRow& a, const ReportRow& b) { return a.total > b.total; });
  // Percentages are still unset here; LoadProductReport and LoadSalesIndicators apply them
  // afterwards.
  return {FinalizeRows(std::move(rows)), sold.ok};
}

ProductReport LoadProductReport(const SalesReportSource& source, std::string_view group,
                                const SalesScope& scope) {
  ProductReport rep;
  if (group == "category") {
    auto listed = ReportByCategory(source, scope);
    rep.rows = std::move(listed.rows);
    rep.ok = listed.ok;
  } else if (group == "detail") {
    rep.rows = FinalizeRows(WithCategories(source.Detail(scope), source.CategoryByProduct()));
  } else if (group == "day") {
    rep.rows = FinalizeRows(source.ByDay(scope));
  } else if (group == "sale") {
    rep.rows = FinalizeRows(source.BySale(scope));
  } else {
    rep.rows = FinalizeRows(WithCategories(source.ByProduct(scope), source.CategoryByProduct()));
  }
  rep.totals = TotalsOf(rep.rows);
  ApplyPercentages(rep.rows, rep.totals.total);
  return rep;
}

}  // namespace pos::report
