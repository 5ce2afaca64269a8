/*
 * Derives report figures from the rows a source's virtual queries return, and walks those rows in
 * either direction. SalesByProduct gathers each sale's product ids and passes them to
 * CountSaleCategories, which resolves them through CategoryOf, while SoldBars feeds SoldLines into
 * SumBars. Nothing is kept between calls, so each one queries again.
 */
#include "domain/report_source.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace pos::report {

std::string CategoryOf(const CategoryMap& categories, const std::string& product_id) {
  auto it = categories.find(product_id);
  if (it == categories.end() || it->second.empty()) return std::string(kNoCategory);
  return it->second;
}

void CountSaleCategories(const CategoryMap& cats, std::string_view product_ids, char separator,
                         int64_t sales, std::map<std::string, int64_t>& counts) {
  // The set makes a sale count once per category: for products a and b in one category and c in
  // another, both counters grow by `sales`, not the first by twice that. An empty list still
  // yields one empty id, which is looked up like the others.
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
    // The size before the push is the new row's index, so products keep the order in which they
    // first appear.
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
    // The same character must separate the ids here and in the CountSaleCategories call below.
    if (!fresh) ids->second += '\n' + s.product_id;
  }
  for (const auto& [sale, ids] : sale_products) {
    CountSaleCategories(cats, ids, '\n', 1, out.category_sales);
  }
  return out;
}

std::vector<BarSums> SumBars(const std::vector<ItemBars>& lines) {
  std::vector<BarSums> out;
  std::unordered_map<std::string, size_t> index;  // product id "|" name -> row
  for (const auto& line : lines) {
    auto [it, added] = index.try_emplace(line.product_id + "|" + line.product_name, out.size());
    if (added) {
      BarSums fresh;
      fresh.product_id = line.product_id;
      fresh.product_name = line.product_name;
      fresh.sku = line.sku;
      out.push_back(std::move(fresh));
    }
    BarSums& s = out[it->second];
    if (line.addon_bars != 0) {
      ++s.bar_lines;
      s.bar_units += line.quantity;
      s.bars += line.addon_bars;
    } else {
      ++s.plain_lines;
      s.plain_units += line.quantity;
      // A line without a positive quantity still weighs 1: quantities 3 and 0 give 3 units but a
      // weight of 4.
      s.plain_weight += line.quantity <= 0 ? 1 : line.quantity;
    }
  }
  return out;
}

namespace {

// The tuple holds references into the key, so it must not outlive it.
auto Order(const RowKey& k) {
  return std::tie(k.created_at, k.folio_number, k.sale_id, k.sort_order, k.line);
}

}  // namespace

bool SalesReportSource::WalkRows(const RowWalk& walk, const RowVisitor& each) const {
  std::vector<ReportRow> rows = walk.lines ? Detail(walk.scope) : BySale(walk.scope);
  std::vector<RowKey> keys(rows.size());
  // Keys are built front to back even for a backward walk, since a line's place counts up from the
  // previous row: three adjacent lines of one sale get 0, 1 and 2.
  for (size_t i = 0; i < rows.size(); ++i) {
    keys[i] = {rows[i].day + " " + rows[i].time, rows[i].folio_number, rows[i].sale_id, 0, 0};
    if (walk.lines && i > 0 && rows[i - 1].sale_id == rows[i].sale_id) {
      keys[i].sort_order = keys[i - 1].sort_order + 1;
    }
  }
  int64_t given = 0;
  for (size_t n = 0; n < rows.size(); ++n) {
    const size_t i = walk.backward ? rows.size() - 1 - n : n;
    // The row equal to `past` is skipped too, so a walk resumed from the last key given doesn't
    // repeat it.
    if (walk.past && (walk.backward ? Order(keys[i]) >= Order(*walk.past)
                                    : Order(keys[i]) <= Order(*walk.past))) {
      continue;
    }
    // Skipped rows don't use up the limit.
    if (walk.limit > 0 && given == walk.limit) break;
    ++given;
    if (!each(rows[i], keys[i])) break;
  }
  return true;
}

ReportTotals SalesReportSource::RowTotals(bool lines, const SalesScope& scope) const {
  ReportTotals t;
  for (const auto& r : lines ? Detail(scope) : BySale(scope)) {
    ++t.rows;
    t.quantity += r.quantity;
    t.subtotal += r.subtotal;
    t.discount += r.discount;
    t.total += r.total;
  }
  return t;
}

std::vector<BarSums> SalesReportSource::SoldBars(const SalesScope& scope) const {
  return SumBars(SoldLines(scope));
}

}  // namespace pos::report
