#include "domain/report_source.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace pos::report {

std::string CategoryOf(const CategoryMap& categories, const std::string& product_id) {
  auto it = categories.find(product_id);
  if (it == categories.end() || it->second.empty()) return std::string(kNoCategory);
  return it->second;
}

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
      s.plain_weight += line.quantity <= 0 ? 1 : line.quantity;
    }
  }
  return out;
}

std::vector<BarSums> SalesReportSource::SoldBars(const SalesScope& scope) const {
  return SumBars(SoldLines(scope));
}

}  // namespace pos::report
