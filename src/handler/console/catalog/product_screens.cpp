// Products: create, edit with the stock page parts, retire.
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "domain/base_bars.h"
#include "domain/errors.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/catalog/catalog_admin.h"
#include "handler/console/catalog/catalog_answers.h"
#include "handler/console/catalog/catalog_views.h"

namespace pos::handler::admin_catalog {

namespace {

constexpr std::string_view kProductNotFound = "producto no encontrado";

// Bars read in tenths ("1,5" reads 15) to half-bar units, rounded to the nearest half bar (15
// gives 3, 13 gives 3, 2 gives 0); 0 or less gives 0.
int64_t BaseBarUnitsFromTenths(int64_t tenths) {
  if (tenths <= 0) return 0;
  return (tenths * 2 + 5) / 10;
}

// An amount field of the product form. On the edit form a field sent back as it was shown
// keeps the stored amount: a price with cents that came from elsewhere survives saving the
// other fields, while anything typed is read as whole pesos.
Result<money::Amount> ReadAmountField(const server::Request& r, std::string_view field,
                                      std::string_view label, const money::Amount* stored) {
  const std::string typed = r.FormValue(field);
  if (stored != nullptr && text::TrimSpace(typed) == MoneyInput(*stored)) return *stored;
  return screen::ParsePriceField(typed, label);
}

// Every field of the product form but the opening stock; `p` is the stored product on the
// edit form. A price or cost that does not read refuses the form (the other fields are still
// applied, for the form to show them again).
Status ApplyProductForm(const server::Request& r, domain::Product& p, bool editing) {
  auto price = ReadAmountField(r, "price", "", editing ? &p.price : nullptr);
  auto cost = ReadAmountField(r, "cost", "Costo", editing ? &p.cost : nullptr);
  p.name = r.FormValue("name");
  p.sku = r.FormValue("sku");
  p.category_id = r.FormValue("category_id");
  p.type = r.FormValue("type");
  p.barcode = r.FormValue("barcode");
  p.uom = r.FormValue("uom");
  p.is_active = screen::FormCheckbox(r, "is_active");
  p.description = r.FormValue("description");
  if (price) p.price = *price;
  if (cost) p.cost = *cost;
  // Each figure that reads is applied; the first that does not refuses the form.
  Status figures = Ok();
  auto apply = [&](const screen::FigureField& field, int64_t blank, int64_t& into) {
    auto v = screen::ReadFigureField(r, field, blank);
    if (v) {
      into = *v;
    } else if (figures) {
      figures = std::unexpected(v.error());
    }
  };
  apply(screen::fields::kProductTaxRate, 0, p.tax_rate);
  apply(screen::fields::kProductSortOrder, 0, p.sort_order);
  apply(screen::fields::kProductCategorySortOrder, 0, p.category_sort_order);
  int64_t bar_tenths = 0;
  apply(screen::fields::kProductBaseBars, 0, bar_tenths);
  p.base_bar_units = BaseBarUnitsFromTenths(bar_tenths);
  p.ice_cream_size = admin::ParseSizeProfile(r.FormValue("helado_size"));
  p.color = r.FormValue("color");
  p.image_url = text::Trim(r.FormValue("image_url"));
  if (!price) return std::unexpected(price.error());
  if (!cost) return std::unexpected(cost.error());
  return figures;
}

// A composite product without base bars takes the default its name suggests.
void DefaultBaseBars(domain::Product& p) {
  if (p.type == domain::kProductTypeComposite && p.base_bar_units <= 0) {
    p.base_bar_units = domain::DefaultBaseBarUnitsForProductName(p.name);
  }
}

std::string ProductEditTarget(std::string_view id, std::string_view message) {
  return screen::Target("/admin/products/edit/" + server::EscapePath(id), {{"msg", message}});
}

}  // namespace

void CatalogAdmin::ProductCreate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) return RefuseCreation(r, w, "products", kUnreadableForm);
  domain::Product p;
  if (auto st = ApplyProductForm(r, p, false); !st) {
    return RefuseCreation(r, w, "products", st.error().Message());
  }
  DefaultBaseBars(p);
  auto stock = screen::ReadFigureField(r, screen::fields::kProductStock, 0);
  if (!stock) return RefuseCreation(r, w, "products", stock.error().Message());
  if (auto st = deps_.admin->CreateProduct(p, *stock); !st) {
    return RefuseCreation(r, w, "products", st.error().Message());
  }
  admin::RedirectToSection(r, w, "products", "Producto creado");
}

void CatalogAdmin::RenderProductEdit(const server::Request& r, server::Response& w,
                                     const domain::Product& product,
                                     std::string_view refusal) const {
  view::Model page;
  page["Product"] = ProductView(product);
  if (!refusal.empty()) {
    // The figures as typed, also those that did not read, so that nothing is lost.
    page["Product"]["PriceInput"] = r.FormValue("price");
    page["Product"]["CostInput"] = r.FormValue("cost");
    page["Product"]["TaxRate"] = r.FormValue("tax_rate");
    page["Product"]["SortOrder"] = r.FormValue("sort_order");
    page["Product"]["CategorySortOrder"] = r.FormValue("category_sort_order");
    page["Product"]["BaseBarsInput"] = r.FormValue("base_bar_qty");
    page["Product"]["PriceNote"] = "";
  }
  page["Product"]["TypeOptions"] = ProductTypeOptions(product.type);
  page["Product"]["SizeOptions"] = SizeProfileOptions(product.ice_cream_size);
  view::Model products = view::Model::array();
  if (auto all = deps_.admin->ListProducts()) {
    for (const auto& p : *all) products.push_back(ProductView(p));
  }
  page["Products"] = std::move(products);
  auto categories = deps_.admin->ListCategories();
  page["Categories"] = CategoryOptions(categories ? *categories : std::vector<domain::Category>{},
                                       product.category_id);
  if (auto stock = deps_.admin->GetStock(product.id)) page["Stock"] = StockView(*stock);
  view::Model history = view::Model::array();
  if (auto rows = deps_.admin->GetStockHistory(product.id)) {
    for (const auto& h : *rows) history.push_back(HistoryView(h));
  }
  page["HasHistory"] = !history.empty();
  page["History"] = std::move(history);
  page["StaticImages"] = admin::StaticImageOptions(deps_.static_dir);
  console_.RenderSection(r, w, "product_edit", &page,
                         refusal.empty() ? r.Query("msg") : admin::ErrorMessage(refusal));
}

void CatalogAdmin::ProductEdit(const server::Request& r, server::Response& w) {
  if (!RequireGetOrPost(r, w)) return;
  auto product = deps_.admin->GetProduct(r.PathValue("id"));
  if (!product) return NotFound(w, kProductNotFound);
  if (r.method == "GET") return RenderProductEdit(r, w, *product);
  if (admin::RefuseEmptyEdit(r, w, {"name"})) return;
  // A refusal redraws the form with what was typed, as creation does; the stored product
  // stays as it was.
  if (auto st = ApplyProductForm(r, *product, true); !st) {
    return RenderProductEdit(r, w, *product, st.error().Message());
  }
  if (product->type != domain::kProductTypeComposite) {
    product->base_cat_id.clear();
    product->addon_cat_id.clear();
  }
  DefaultBaseBars(*product);
  if (auto st = deps_.admin->UpdateProduct(*product); !st) {
    if (st.error().Is(domain::ErrRefused())) {
      return RenderProductEdit(r, w, *product, st.error().Message());
    }
    return SaveFailed(w, st.error());
  }
  screen::SeeOther(r, w, ProductEditTarget(product->id, "Producto actualizado"));
}

void CatalogAdmin::ProductDelete(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (auto st = deps_.admin->DeleteProduct(r.PathValue("id")); !st) {
    return SaveFailed(w, st.error());
  }
  admin::RedirectToSection(r, w, "products", "Producto eliminado");
}

}  // namespace pos::handler::admin_catalog
