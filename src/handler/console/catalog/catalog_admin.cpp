/*
 * Connects the catalogue and people screens to the console and holds the answers their handlers
 * share. AddSections gives the console a filler for each list and a bare entry for each edit page,
 * and RegisterRoutes binds the paths to member functions. A method check that returns false has
 * already written the 405, so its caller must simply return. Failures divide on
 * domain::ErrRefused: refused input is the user's to correct, anything else is a 500. The
 * callbacks hold `this`, so the object must outlive their use.
 */
#include "handler/console/catalog/catalog_admin.h"

#include <nlohmann/json.hpp>

#include "domain/errors.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/screen.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/catalog/catalog_answers.h"
#include "handler/console/catalog/catalog_views.h"

namespace pos::handler::admin_catalog {

// The method is compared exactly, so whatever is not "GET" or "POST" is refused, "HEAD" included;
// the accepted methods are handed on for the 405 answer.
bool RequireGetOrPost(const server::Request& r, server::Response& w) {
  if (r.method == "GET" || r.method == "POST") return true;
  screen::MethodNotAllowed(w, "GET, POST");
  return false;
}

bool RequireGet(const server::Request& r, server::Response& w) {
  if (r.method == "GET") return true;
  screen::MethodNotAllowed(w, "GET");
  return false;
}

// Answers with plain text and no form, so what was typed is not shown again; EditFailed and
// RefuseCreation are the ways to keep it on the page.
void SaveFailed(server::Response& w, const Error& err) {
  // What the user typed and the rules refuse is theirs to fix, not a failure of the till.
  screen::PlainError(w, err.Is(domain::ErrRefused()) ? 400 : 500,
                     admin::ErrorMessage(err.Message()));
}

void NotFound(server::Response& w, std::string_view text) {
  screen::PlainError(w, 404, text);
}

// `console` is kept by reference and must outlive this object, while `deps` is moved in with its
// shared handles.
CatalogAdmin::CatalogAdmin(admin::AdminHandler& console, CatalogAdminDeps deps)
    : console_(console), deps_(std::move(deps)) {}

// Stops at the first section the console does not accept and returns that error; the sections
// added before it are not taken back.
Status CatalogAdmin::AddSections() {
  // Wraps a member function in a callback the console can keep. The inner lambda copies `filler`,
  // because it lives on after this call has returned, and holds `this` as a plain pointer.
  auto fill = [this](void (CatalogAdmin::*filler)(const server::Request&, view::Model&) const) {
    return
        [this, filler](const server::Request& r, view::Model& data) { (this->*filler)(r, data); };
  };
  using Filler = void (CatalogAdmin::*)(const server::Request&, view::Model&) const;
  // Each name is the key under which a handler later asks the console for the section, so a name
  // changed here must change in the handlers' answers as well.
  const std::pair<const char*, Filler> lists[] = {
      {"products", &CatalogAdmin::FillProducts},
      {"stock", &CatalogAdmin::FillStock},
      {"stock_history", &CatalogAdmin::FillStockHistory},
      {"categories", &CatalogAdmin::FillCategories},
      {"cashiers", &CatalogAdmin::FillCashiers},
      {"customers", &CatalogAdmin::FillCustomers},
      {"payment_methods", &CatalogAdmin::FillPaymentMethods},
      {"icecream_surcharges", &CatalogAdmin::FillSurcharges},
  };
  for (const auto& [name, filler] : lists) {
    if (auto st = console_.AddSection(name, fill(filler)); !st) return st;
  }
  // The edit pages are rendered by their handlers with their own keys.
  for (const char* page : {"product_edit", "category_edit", "cashier_edit", "customer_edit",
                           "payment_method_edit", "stock_detail"}) {
    // The null filler only makes the name known to the console; the data of such a page comes from
    // the handler, for instance as the `page` given to EditFailed.
    if (auto st = console_.AddSection(page, nullptr); !st) return st;
  }
  return Ok();
}

// The names in braces are the keys for PathValue, so renaming a placeholder means changing its
// handler too. The two-part paths carry both a category and a product id, which keeps a membership
// change tied to one pair.
Status CatalogAdmin::RegisterRoutes(server::Router& mux) {
  // Registered without a method: the console's "/admin/" subtree would otherwise answer a
  // wrong method with the home page; each handler refuses the methods it does not take.
  return mux.HandleAll({
      {"/admin/products/create", screen::Bind(this, &CatalogAdmin::ProductCreate)},
      {"/admin/products/edit/{id}", screen::Bind(this, &CatalogAdmin::ProductEdit)},
      {"/admin/products/delete/{id}", screen::Bind(this, &CatalogAdmin::ProductDelete)},
      {"/admin/categories/create", screen::Bind(this, &CatalogAdmin::CategoryCreate)},
      {"/admin/categories/edit/{id}", screen::Bind(this, &CatalogAdmin::CategoryEdit)},
      {"/admin/categories/delete/{id}", screen::Bind(this, &CatalogAdmin::CategoryDelete)},
      {"/admin/categories/{categoryID}/products/add",
       screen::Bind(this, &CatalogAdmin::CategoryProductAdd)},
      {"/admin/categories/{categoryID}/products/{productID}/order",
       screen::Bind(this, &CatalogAdmin::CategoryProductOrderUpdate)},
      {"/admin/categories/{categoryID}/products/{productID}/remove",
       screen::Bind(this, &CatalogAdmin::CategoryProductRemove)},
      {"/admin/cashiers/create", screen::Bind(this, &CatalogAdmin::CashierCreate)},
      {"/admin/cashiers/edit/{id}", screen::Bind(this, &CatalogAdmin::CashierEdit)},
      {"/admin/cashiers/delete/{id}", screen::Bind(this, &CatalogAdmin::CashierDelete)},
      {"/admin/customers/create", screen::Bind(this, &CatalogAdmin::CustomerCreate)},
      {"/admin/customers/edit/{id}", screen::Bind(this, &CatalogAdmin::CustomerEdit)},
      {"/admin/customers/delete/{id}", screen::Bind(this, &CatalogAdmin::CustomerDelete)},
      {"/admin/payment-methods/create", screen::Bind(this, &CatalogAdmin::PaymentMethodCreate)},
      {"/admin/payment-methods/edit/{id}", screen::Bind(this, &CatalogAdmin::PaymentMethodEdit)},
      {"/admin/payment-methods/delete/{id}",
       screen::Bind(this, &CatalogAdmin::PaymentMethodDelete)},
      {"/admin/stock/adjust", screen::Bind(this, &CatalogAdmin::StockAdjust)},
      {"/admin/stock/movements/{id}", screen::Bind(this, &CatalogAdmin::StockMovements)},
      {"/admin/icecream-surcharges/save", screen::Bind(this, &CatalogAdmin::IceCreamSurchargeSave)},
      {"/admin/icecream-surcharges/delete",
       screen::Bind(this, &CatalogAdmin::IceCreamSurchargeDelete)},
  });
}

void CatalogAdmin::EditFailed(const server::Request& r, server::Response& w,
                              std::string_view section, const view::Model& page,
                              const Error& err) const {
  // Tested first, so that a failure the user cannot correct is not drawn as a form to fill in
  // again. `page` is then unused, and the answer is a 500, since SaveFailed's 400 is for refusals
  // and those have been kept back here.
  if (!err.Is(domain::ErrRefused())) return SaveFailed(w, err);
  console_.RenderSection(r, w, section, &page, admin::ErrorMessage(err.Message()));
}

// For a figure that failed to read, before anything was sent to be saved. There is only a reason
// and no Error whose kind could be tested, so the page is drawn in every case.
void CatalogAdmin::RefuseTypedEdit(const server::Request& r, server::Response& w,
                                   std::string_view section, const view::Model& page,
                                   std::string_view reason) const {
  console_.RenderSection(r, w, section, &page, admin::ErrorMessage(reason));
}

void CatalogAdmin::RefuseCreation(const server::Request& r, server::Response& w,
                                  std::string_view section, std::string_view reason) const {
  // A creation has no stored record to draw, so the values are taken from the request itself.
  // `typed` is a local passed by address and is valid only until RenderSection returns.
  const view::Model typed = FormEcho(r, "pin");
  console_.RenderSection(r, w, section, &typed, admin::ErrorMessage(reason));
}

}  // namespace pos::handler::admin_catalog
