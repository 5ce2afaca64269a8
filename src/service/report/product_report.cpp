#include "service/report/product_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace pos::report {

std::string CategoryOf(const CategoryMap& categories, const std::string& product_id) {
  auto it = categories.find(product_id);
  if (it == categories.end() || it->second.empty()) return std::string(kNoCategory);
  return it->second;
}

std::vector<ReportRow> FinalizeRows(std::vector<ReportRow> rows) {
  for (auto& r : rows) {
    r.subtotal_text = r.subtotal.CLPString();
    r.discount_text = r.discount.CLPString();
    r.total_text = r.total.CLPString();
  }
  return rows;
}

void ApplyPercentages(std::vector<ReportRow>& rows, money::Amount grand_total) {
  for (auto& r : rows) {
    r.percent = grand_total.IsZero() ? 0.0
                                     : static_cast<double>(r.total.Value()) /
                                           static_cast<double>(grand_total.Value()) * 100;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f%%", r.percent);
    r.percent_text = buf;
  }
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

void CountSaleCategories(const CategoryMap& cats, std::string_view product_ids, char separator,
                         int64_t sales, std::map<std::string, int64_t>& counts) {
  std::set<std::string> hit;
  size_t start = 0;
  for (;;) {
    size_t end = product_ids.find(separator, start);
    std::string_view id =
        product_ids.substr(start, end == std::string_view::npos ? end : end - start);
    hit.insert(CategoryOf(cats, std::string(id)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (const auto& name : hit) counts[name] += sales;
}

SoldProducts SalesReportSource::SalesByProduct(const SalesScope& scope,
                                               const CategoryMap& cats) const {
  Listed<ProductSaleSums> sums = ByProductAndSale(scope);
  SoldProducts out;
  out.ok = sums.ok;
  std::map<std::string, size_t> product_row;
  std::map<std::string, std::string> sale_products;  // sale -> its product ids, joined
  for (const auto& s : sums.rows) {
    auto [it, added] = product_row.try_emplace(s.product_id, out.products.size());
    if (added) {
      out.products.emplace_back();
      out.products.back().product_id = s.product_id;
    }
    ProductSums& p = out.products[it->second];
    p.quantity += s.quantity;
    p.subtotal += s.subtotal;
    p.discount += s.discount;
    p.total += s.total;
    auto [ids, fresh] = sale_products.try_emplace(s.sale_id, s.product_id);
    if (!fresh) ids->second += '\n' + s.product_id;
  }
  for (const auto& [sale, ids] : sale_products) {
    CountSaleCategories(cats, ids, '\n', 1, out.category_sales);
  }
  return out;
}

Listed<ReportRow> ReportByCategory(const SalesReportSource& source, const SalesScope& scope) {
  CategoryMap cats = source.CategoryByProduct();
  SoldProducts sold = source.SalesByProduct(scope, cats);
  std::map<std::string, Agg> by_name;  // byte order of the names breaks ties below
  for (const auto& p : sold.products) {
    Agg& a = by_name[CategoryOf(cats, p.product_id)];
    a.qty += p.quantity;
    a.subtotal += p.subtotal;
    a.discount += p.discount;
    a.total += p.total;
  }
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
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ReportRow& a, const ReportRow& b) { return a.total > b.total; });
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
