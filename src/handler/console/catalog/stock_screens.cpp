// Manual stock adjustments and one product's stock page with its movements.
#include <nlohmann/json.hpp>

#include "handler/common/screen/answers.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/catalog/catalog_admin.h"
#include "handler/console/catalog/catalog_answers.h"
#include "handler/console/catalog/catalog_views.h"

namespace pos::handler::admin_catalog {

void CatalogAdmin::StockAdjust(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) {
    return admin::RedirectToSection(r, w, "stock", admin::ErrorMessage(kUnreadableForm));
  }
  std::string type = r.FormValue("type");
  // Only a blank type gets this default; any other text is passed to the service as it was sent.
  if (type.empty()) type = domain::kStockMovementAdjustment;
  // With nullopt a blank quantity has no number to fall back on, whereas the opening stock of a
  // new product passes 0 for the same argument.
  auto quantity = screen::ReadFigureField(r, screen::fields::kStockQuantity, std::nullopt);
  if (!quantity) {
    return admin::RedirectToSection(r, w, "stock", admin::ErrorMessage(quantity.error().Message()));
  }
  // The service reads, clamps and writes in one transaction: concurrent adjustments all count.
  if (auto st = deps_.admin->AdjustStock(r.FormValue("product_id"), *quantity, type,
                                         r.FormValue("notes"));
      !st) {
    return admin::RedirectToSection(r, w, "stock", admin::ErrorMessage(st.error().Message()));
  }
  admin::RedirectToSection(r, w, "stock", "Stock ajustado");
}

// Only a missing product ends in not found. Stock and history are extras: if the stock cannot be
// read the page has no Stock key, and if the history cannot be read it shows as empty.
void CatalogAdmin::StockMovements(const server::Request& r, server::Response& w) {
  if (!RequireGet(r, w)) return;
  auto product = deps_.admin->GetProduct(r.PathValue("id"));
  if (!product) return NotFound(w, "producto no encontrado");
  view::Model page;
  page["Product"] = ProductView(*product);
  if (auto stock = deps_.admin->GetStock(product->id)) page["Stock"] = StockView(*stock);
  view::Model history = view::Model::array();
  if (auto rows = deps_.admin->GetStockHistory(product->id)) {
    for (const auto& h : *rows) history.push_back(HistoryView(h));
  }
  // Has to be read before the move on the next line: a moved-from JSON value is null and counts as
  // empty, so in the other order HasHistory would be false even for a product with movements.
  page["HasHistory"] = !history.empty();
  page["History"] = std::move(history);
  console_.RenderSection(r, w, "stock_detail", &page, r.Query("msg"));
}

}  // namespace pos::handler::admin_catalog
