/*
 * Turns reads of the catalogue, the sales and the shift into JSON answers. A handler calls its
 * service, then passes the result through the domain converters to view::WriteJSON, or sends a
 * failure to WriteError. List routes report a failed read as 500 with the error's own message;
 * lookups of one product or sale answer 404 with a fixed text whatever the cause. Requests share
 * only deps_, which the handlers read and do not change.
 */
#include "handler/centre/api/api_handler.h"

#include "base/json.h"
#include "domain/json.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"

namespace pos::handler {
namespace {

using json::Value;

void WriteError(server::Response& w, int status, const std::string& message) {
  Value v = Value::object();
  v["error"] = message;
  view::WriteJSON(w, status, v);
}

// An empty list is a success and gets 200; only a failed read gives 500.
template <class T>
void WriteList(server::Response& w, const Result<std::vector<T>>& list) {
  if (!list) return WriteError(w, 500, list.error().Message());
  view::WriteJSON(w, 200, domain::ListToJSON(*list));
}

// These keys are capitalised, unlike "error" and "open" elsewhere; JSON keys are case-sensitive,
// so changing their case breaks readers.
Value ProductWithDetailsJSON(const service::ProductWithDetails& d) {
  Value v = Value::object();
  v["Product"] = domain::ToJSON(d.Product);
  // A product without groups gets null here, not []; with two groups it gets an array of two
  // {Group, Options} objects.
  if (d.ModifierGroups.empty()) {
    v["ModifierGroups"] = nullptr;
  } else {
    Value groups = Value::array();
    for (const auto& g : d.ModifierGroups) {
      Value gv = Value::object();
      gv["Group"] = domain::ToJSON(g.Group);
      gv["Options"] = domain::ListToJSON(g.Options);
      groups.push_back(std::move(gv));
    }
    v["ModifierGroups"] = std::move(groups);
  }
  v["Addons"] = domain::ListToJSON(d.Addons);
  return v;
}

}  // namespace

APIHandler::APIHandler(APIHandlerDeps deps) : deps_(std::move(deps)) {}

// The routes are bound to `this`, so the handler must outlive the router's use of them.
// "/api/products/search" also fits the {id} pattern, so the literal path has to win or "search"
// would be looked up as an id.
Status APIHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"/api/products", screen::Bind(this, &APIHandler::ListProducts)},
      {"/api/products/search", screen::Bind(this, &APIHandler::SearchProducts)},
      {"/api/products/barcode/{barcode}", screen::Bind(this, &APIHandler::GetProductByBarcode)},
      {"/api/products/{id}", screen::Bind(this, &APIHandler::GetProduct)},
      {"/api/categories", screen::Bind(this, &APIHandler::ListCategories)},
      {"/api/sales", screen::Bind(this, &APIHandler::ListSales)},
      {"/api/sales/{id}", screen::Bind(this, &APIHandler::GetSale)},
      {"/api/shift", screen::Bind(this, &APIHandler::GetShift)},
      {"/api/version", screen::Bind(this, &APIHandler::GetVersion)},
  });
}

void APIHandler::ListProducts(const server::Request&, server::Response& w) {
  WriteList(w, deps_.catalog->Products()->GetAll());
}

void APIHandler::GetProduct(const server::Request& r, server::Response& w) {
  auto d = deps_.catalog->GetProductWithDetails(r.PathValue("id"));
  // Never the store's text: a failing read of the details looks like an unknown product.
  if (!d) return WriteError(w, 404, "Product not found");
  view::WriteJSON(w, 200, ProductWithDetailsJSON(*d));
}

// Gives the bare product, without the groups and addons that GetProduct adds.
void APIHandler::GetProductByBarcode(const server::Request& r, server::Response& w) {
  auto p = deps_.catalog->Products()->GetByBarcode(r.PathValue("barcode"));
  if (!p) return WriteError(w, 404, "Product not found");
  view::WriteJSON(w, 200, domain::ToJSON(*p));
}

void APIHandler::SearchProducts(const server::Request& r, server::Response& w) {
  WriteList(w, deps_.catalog->Products()->Search(screen::SearchQuery(r)));
}

void APIHandler::ListCategories(const server::Request&, server::Response& w) {
  WriteList(w, deps_.catalog->Categories()->GetAll());
}

void APIHandler::ListSales(const server::Request& r, server::Response& w) {
  std::string shift_id = r.Query("shift_id");
  // A shift_id in the query wins; the open shift is only the fallback.
  if (shift_id.empty()) {
    if (auto current = screen::OpenShiftOrNone(deps_.shift.get())) shift_id = current->id;
  }
  // With neither, the answer is 200 with [], and the sales are not read.
  if (shift_id.empty()) {
    view::WriteJSON(w, 200, Value::array());
    return;
  }
  auto sales = deps_.sales->GetSalesByShift(shift_id);
  if (!sales) return WriteError(w, 500, sales.error().Message());
  // The list carries the sales only: their lines, payments and promotions are read per sale.
  for (auto& s : *sales) {
    s.items.clear();
    s.payments.clear();
    s.promotions.clear();
  }
  view::WriteJSON(w, 200, domain::ListToJSON(*sales));
}

void APIHandler::GetSale(const server::Request& r, server::Response& w) {
  auto sale = deps_.sales->GetSale(r.PathValue("id"));
  if (!sale) return WriteError(w, 404, "Sale not found");
  // Items and payments stay, unlike in ListSales.
  sale->promotions.clear();
  view::WriteJSON(w, 200, domain::ToJSON(*sale));
}

void APIHandler::GetShift(const server::Request&, server::Response& w) {
  if (auto current = screen::OpenShiftOrNone(deps_.shift.get())) {
    view::WriteJSON(w, 200, domain::ToJSON(*current));
    return;
  }
  // No open shift is a normal state: 200 with {"open": false} in place of the shift object.
  Value v = Value::object();
  v["open"] = false;
  view::WriteJSON(w, 200, v);
}

void APIHandler::GetVersion(const server::Request&, server::Response& w) {
  // The record arrives as JSON text and is parsed so that it goes out as an object, not a quoted
  // string; text that does not parse gives {}.
  auto v = json::Parse(buildinfo::ToJSON(deps_.build));
  view::WriteJSON(w, 200, v ? *v : Value::object());
}

}  // namespace pos::handler
