// What the catalogue sections show. A list that cannot be read shows empty; the rest of the
// page still renders.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/text.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/catalog/catalog_admin.h"
#include "handler/console/catalog/catalog_views.h"

namespace pos::handler::admin_catalog {

namespace {

// The Result comes in by value so the vector can be moved out of it instead of copied. The error
// is dropped here, so a caller cannot tell a failed read from an empty table. The list is returned
// by value, which lets a range-for run straight over the call: the temporary lives as long as the
// loop.
template <class T>
std::vector<T> OrEmpty(Result<std::vector<T>> list) {
  return list ? std::move(*list) : std::vector<T>{};
}

// Size key and column heading, in display order. The keys must match the `size` of the surcharge
// rows and are the same six that SizeProfileOptions offers for a product.
constexpr std::pair<std::string_view, std::string_view> kSizeColumns[] = {
    {"simple", "Simple ($)"}, {"mediano", "Mediano ($)"},       {"doble", "Doble ($)"},
    {"triple", "Triple ($)"}, {"togo_small", "ToGo Small ($)"}, {"togo_big", "ToGo Big ($)"}};

// Starts as an object so that an empty map renders as {} and not as null.
view::Model StockMapView(const std::map<std::string, domain::Stock>& stock) {
  view::Model out = view::Model::object();
  for (const auto& [id, s] : stock) out[id] = StockView(s);
  return out;
}

}  // namespace

// Stock reaches the page twice: merged into each product's row, and as StockMap keyed by product
// id.
void CatalogAdmin::FillProducts(const server::Request& /*r*/, view::Model& data) const {
  const auto products = OrEmpty(deps_.admin->ListProducts());
  const auto categories = OrEmpty(deps_.admin->ListCategories());
  auto stock = deps_.admin->GetAllStock();
  // decltype only takes the type of the variable being declared and does not read it. If the stock
  // read fails the map is empty, and the products are listed with HasStock false.
  const std::map<std::string, domain::Stock> stock_map =
      stock ? std::move(*stock) : decltype(stock_map){};
  view::Model list = view::Model::array();
  for (const auto& p : products) list.push_back(ProductWithStockView(p, stock_map));
  data["Products"] = std::move(list);
  data["Categories"] = CategoryOptions(categories, "");
  data["StockMap"] = StockMapView(stock_map);
  data["StaticImages"] = admin::StaticImageOptions(deps_.static_dir);
  data["TypeOptions"] = ProductTypeOptions("simple");
  // The new product's defaults; a refused creation puts what was typed in their place.
  data["Form"] = view::Model{{"tax_rate", PercentInput(1900)}};
  data["SizeOptions"] = SizeProfileOptions("");
}

// Builds each product's view once and puts it in up to two lists: Products holds them all,
// ActiveProducts only those with is_active set.
void CatalogAdmin::FillStock(const server::Request& /*r*/, view::Model& data) const {
  const auto products = OrEmpty(deps_.admin->ListProducts());
  auto stock = deps_.admin->GetAllStock();
  const std::map<std::string, domain::Stock> stock_map =
      stock ? std::move(*stock) : decltype(stock_map){};
  view::Model list = view::Model::array();
  view::Model active = view::Model::array();
  for (const auto& p : products) {
    view::Model v = ProductWithStockView(p, stock_map);
    // The copy for `active` has to come before the move on the next line, which leaves `v` empty.
    if (p.is_active) active.push_back(v);
    list.push_back(std::move(v));
  }
  data["Products"] = std::move(list);
  data["ActiveProducts"] = std::move(active);
  data["StockMap"] = StockMapView(stock_map);
  data["MovementTypes"] = MovementTypeOptions();
}

void CatalogAdmin::FillStockHistory(const server::Request& /*r*/, view::Model& data) const {
  const auto products = OrEmpty(deps_.admin->ListProducts());
  // Must be an object even when there are no products, because value() below throws on a JSON
  // null.
  view::Model names = view::Model::object();
  for (const auto& p : products) names[p.id] = p.name;
  view::Model history = view::Model::array();
  for (const auto& h : OrEmpty(deps_.admin->GetAllStockHistory())) {
    view::Model row = HistoryView(h);
    // A movement whose product is no longer listed shows the product id in place of the name.
    row["ProductName"] = names.value(h.product_id, h.product_id);
    history.push_back(std::move(row));
  }
  data["History"] = std::move(history);
  data["ProductMap"] = std::move(names);
}

// One pass over the products counts them per category and, when the query names a category, splits
// them into its members and the candidates that could be added. The members are then sorted for
// display and the categories are given their counts and selection mark.
void CatalogAdmin::FillCategories(const server::Request& r, view::Model& data) const {
  const auto categories = OrEmpty(deps_.admin->ListCategories());
  const auto products = OrEmpty(deps_.admin->ListProducts());
  const std::string selected_id = r.Query("category_id");

  std::map<std::string, int64_t> counts;
  // These point into `products`, which is const and outlives them; a change that reorders or
  // shrinks that vector would leave them dangling.
  std::vector<const domain::Product*> members;
  view::Model candidates = view::Model::array();
  for (const auto& p : products) {
    // Counted before the selection test so the totals are there when no category is chosen.
    // Inactive products count too.
    counts[p.category_id]++;
    if (selected_id.empty()) continue;
    if (p.category_id == selected_id) {
      members.push_back(&p);
    } else {
      // Candidates include products that already belong to another category, not just those
      // without one.
      candidates.push_back(ProductView(p));
    }
  }
  // Lower-cased names computed once, not in every comparison.
  std::vector<std::pair<std::string, const domain::Product*>> keyed;
  keyed.reserve(members.size());
  for (const domain::Product* p : members) keyed.emplace_back(text::ToLower(p->name), p);
  // Orders by the position within the category, then the product's general order, then the
  // lower-cased name. A product at (0, 2, "b") therefore comes before one at (1, 0, "a"). The sort
  // is stable, so full ties keep the order in which the service listed them.
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
    if (a.second->category_sort_order != b.second->category_sort_order)
      return a.second->category_sort_order < b.second->category_sort_order;
    if (a.second->sort_order != b.second->sort_order)
      return a.second->sort_order < b.second->sort_order;
    return a.first < b.first;
  });
  view::Model member_views = view::Model::array();
  for (const auto& [key, p] : keyed) member_views.push_back(ProductView(*p));

  view::Model list = view::Model::array();
  view::Model count_map = view::Model::object();
  data["SelectedCategory"] = nullptr;  // the page's "not found" note
  // Has entries only for category ids that some product carries; a category without products is
  // missing here, while its own ProductCount below is 0.
  for (const auto& [id, n] : counts) count_map[id] = n;
  for (const auto& c : categories) {
    view::Model v = CategoryView(c);
    v["ProductCount"] = counts.contains(c.id) ? counts[c.id] : 0;
    v["Selected"] = !selected_id.empty() && c.id == selected_id;
    // Copied before `v` is moved into the list. An id that matches no category leaves the null set
    // above, while HasSelection still turns true.
    if (v["Selected"].get<bool>()) data["SelectedCategory"] = v;
    list.push_back(std::move(v));
  }
  data["Categories"] = std::move(list);
  data["SelectedCategoryID"] = selected_id;
  data["HasSelection"] = !selected_id.empty();
  data["CategoryProducts"] = std::move(member_views);
  data["CategoryProductCandidates"] = std::move(candidates);
  data["CategoryProductCounts"] = std::move(count_map);
  data["RoleOptions"] = CategoryRoleOptions("");
}

// The role list for a new cashier opens on "cajero".
void CatalogAdmin::FillCashiers(const server::Request& /*r*/, view::Model& data) const {
  view::Model list = view::Model::array();
  for (const auto& c : OrEmpty(deps_.admin->ListCashiers())) list.push_back(CashierView(c));
  data["Cashiers"] = std::move(list);
  data["RoleOptions"] = CashierRoleOptions("cajero");
}

void CatalogAdmin::FillCustomers(const server::Request& /*r*/, view::Model& data) const {
  view::Model list = view::Model::array();
  for (const auto& c : OrEmpty(deps_.admin->ListCustomers())) list.push_back(CustomerView(c));
  data["Customers"] = std::move(list);
}

void CatalogAdmin::FillPaymentMethods(const server::Request& /*r*/, view::Model& data) const {
  view::Model list = view::Model::array();
  for (const auto& m : OrEmpty(deps_.admin->ListPaymentMethods())) {
    list.push_back(PaymentMethodView(m));
  }
  data["PaymentMethods"] = std::move(list);
  data["TerminalOptions"] = TerminalOptions("");
}

// Turns the flat list of surcharges, one row per SKU and size, into a table with one line per SKU
// and one cell per size, then adds the factor prices as a separate list.
void CatalogAdmin::FillSurcharges(const server::Request& /*r*/, view::Model& data) const {
  // Without a surcharge service none of the keys below is set, so the template has to cope with
  // their absence.
  if (!deps_.surcharges) return;
  std::map<std::string, std::map<std::string, int64_t>> by_sku;
  for (const auto& row : OrEmpty(deps_.surcharges->List())) {
    // Factor prices are not a size column; they are read through FactorSKUs further down.
    if (row.size == "factor") continue;
    auto [it, fresh] = by_sku.try_emplace(row.sku);
    if (fresh) {
      // The first row of a SKU fills in all six sizes with 0. A size without a stored price then
      // shows 0, and sizes.at() below cannot throw.
      for (const auto& [size, label] : kSizeColumns) it->second[std::string(size)] = 0;
    }
    // Hundredths to whole pesos, dropping the remainder: 99550 becomes 995. A size outside
    // kSizeColumns would be kept in the BySKU map but gets no cell.
    it->second[row.size] = row.price.Value() / 100;
  }
  view::Model skus = view::Model::array();
  view::Model by_sku_view = view::Model::object();
  view::Model rows = view::Model::array();
  for (const auto& [sku, sizes] : by_sku) {  // std::map: byte order
    skus.push_back(sku);
    view::Model prices = view::Model::object();
    for (const auto& [size, pesos] : sizes) prices[size] = pesos;
    by_sku_view[sku] = prices;
    view::Model cells = view::Model::array();
    for (const auto& [size, label] : kSizeColumns) {
      cells.push_back({{"SKU", sku}, {"Size", size}, {"Price", sizes.at(std::string(size))}});
    }
    rows.push_back({{"SKU", sku}, {"Cells", std::move(cells)}});
  }
  data["IceCreamSurchargesSKUs"] = std::move(skus);
  data["IceCreamSurchargesBySKU"] = std::move(by_sku_view);
  // Must be worked out before the move on the next line, since a moved-from JSON value is null and
  // counts as empty. HasFactorRows below depends on the same order.
  data["HasSurchargeRows"] = !rows.empty();
  data["SurchargeRows"] = std::move(rows);

  view::Model factor_skus = view::Model::array();
  view::Model factor_by_sku = view::Model::object();
  view::Model factor_rows = view::Model::array();
  // If the read fails the three factor collections stay empty and the section shows no factor
  // rows.
  if (auto factors = deps_.surcharges->FactorSKUs()) {
    for (const auto& [sku, price] : *factors) {
      factor_skus.push_back(sku);
      factor_by_sku[sku] = price.Value() / 100;
      factor_rows.push_back({{"SKU", sku}, {"Price", price.Value() / 100}});
    }
  }
  data["IceCreamFactorSKUs"] = std::move(factor_skus);
  data["IceCreamFactorBySKU"] = std::move(factor_by_sku);
  data["HasFactorRows"] = !factor_rows.empty();
  data["FactorRows"] = std::move(factor_rows);
  // Built from the same array as the cells, so headings and cells line up.
  view::Model columns = view::Model::array();
  for (const auto& [size, label] : kSizeColumns)
    columns.push_back({{"Size", size}, {"Label", label}});
  data["SizeColumns"] = std::move(columns);
}

}  // namespace pos::handler::admin_catalog
