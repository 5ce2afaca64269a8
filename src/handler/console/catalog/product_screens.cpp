// Products: create, edit with the stock page parts, retire.
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "domain/base_bars.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/catalog/catalog_admin.h"
#include "handler/console/catalog/catalog_answers.h"
#include "handler/console/catalog/catalog_views.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"

namespace pos::handler::admin_catalog {

namespace {

constexpr std::string_view kProductNotFound = "producto no encontrado";

// Every field of the product form but the opening stock.
void ApplyProductForm(const server::Request& r, domain::Product& p) {
  p.name = r.FormValue("name");
  p.sku = r.FormValue("sku");
  p.category_id = r.FormValue("category_id");
  p.type = r.FormValue("type");
  p.barcode = r.FormValue("barcode");
  p.uom = r.FormValue("uom");
  p.is_active = screen::FormCheckbox(r, "is_active");
  p.description = r.FormValue("description");
  p.price = admin::ParseMoneyForm(r.FormValue("price"));
  p.cost = admin::ParseMoneyForm(r.FormValue("cost"));
  p.tax_rate = screen::FormInt(r, "tax_rate");
  p.sort_order = screen::FormInt(r, "sort_order");
  p.category_sort_order = screen::FormInt(r, "category_sort_order");
  p.base_bar_units = admin::ParseBaseBarUnits(r.FormValue("base_bar_qty"));
  p.ice_cream_size = admin::ParseSizeProfile(r.FormValue("helado_size"));
  p.color = r.FormValue("color");
  p.image_url = text::Trim(r.FormValue("image_url"));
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
  ApplyProductForm(r, p);
  DefaultBaseBars(p);
  if (auto st = deps_.admin->CreateProduct(p, screen::FormInt(r, "stock")); !st) {
    return RefuseCreation(r, w, "products", st.error().Message());
  }
  admin::RedirectToSection(r, w, "products", "Producto creado");
}

void CatalogAdmin::RenderProductEdit(const server::Request& r, server::Response& w,
                                     const domain::Product& product) const {
  view::Model page;
  page["Product"] = ProductView(product);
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
  console_.RenderSection(r, w, "product_edit", &page, r.Query("msg"));
}

void CatalogAdmin::ProductEdit(const server::Request& r, server::Response& w) {
  if (!RequireGetOrPost(r, w)) return;
  auto product = deps_.admin->GetProduct(r.PathValue("id"));
  if (!product) return NotFound(w, kProductNotFound);
  if (r.method == "GET") return RenderProductEdit(r, w, *product);
  if (admin::RefuseEmptyEdit(r, w, {"name"})) return;
  ApplyProductForm(r, *product);
  if (product->type != domain::kProductTypeComposite) {
    product->base_cat_id.clear();
    product->addon_cat_id.clear();
  }
  DefaultBaseBars(*product);
  if (auto st = deps_.admin->UpdateProduct(*product); !st) return SaveFailed(w, st.error());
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
