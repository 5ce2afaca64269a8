// Cashiers (the users who log in at the till) and customers.
#include <nlohmann/json.hpp>

#include "domain/roles.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/catalog/catalog_admin.h"
#include "handler/console/catalog/catalog_answers.h"
#include "handler/console/catalog/catalog_views.h"

namespace pos::handler::admin_catalog {

void CatalogAdmin::CashierCreate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // Checked before any field is read, so that a body that did not arrive properly is not taken for
  // a form of blank fields.
  if (screen::FormUnreadable(r)) return RefuseCreation(r, w, "cashiers", kUnreadableForm);
  domain::Cashier c;
  c.name = r.FormValue("name");
  c.pin = r.FormValue("pin");
  c.role = domain::ParseRole(r.FormValue("role"));
  // The branch is not a form field: it comes from the configuration in force at the time of the
  // request, so a post cannot choose another branch.
  c.branch_id = console_.Config().Current()->branch.id;
  if (auto st = deps_.admin->CreateCashier(c); !st) {
    return RefuseCreation(r, w, "cashiers", st.error().Message());
  }
  admin::RedirectToSection(r, w, "cashiers", "Usuario creado");
}

// Works on the stored cashier: the record is loaded first, the form's fields are laid over it, and
// the whole record goes back to UpdateCashier. Whatever the form does not carry, such as the id
// and the branch, therefore keeps its stored value.
void CatalogAdmin::CashierEdit(const server::Request& r, server::Response& w) {
  if (!RequireGetOrPost(r, w)) return;
  auto cashier = deps_.admin->GetCashier(r.PathValue("id"));
  if (!cashier) return NotFound(w, "cajero no encontrado");
  // Shared by the GET and by a failed save. After a failure it receives the record already changed
  // in memory, so the form comes back with the posted name, role and active flag, not the stored
  // ones.
  auto page = [](const domain::Cashier& c) {
    view::Model m;
    m["Cashier"] = CashierView(c);
    m["Cashier"]["RoleOptions"] = CashierRoleOptions(c.role);
    return m;
  };
  if (r.method == "GET") {
    const view::Model shown = page(*cashier);
    return console_.RenderSection(r, w, "cashier_edit", &shown, r.Query("msg"));
  }
  // Answers the request itself when it returns true. It has to stand before the first assignment,
  // so that a refused post never touches the loaded record.
  if (admin::RefuseEmptyEdit(r, w, {"name"})) return;
  cashier->name = r.FormValue("name");
  // An empty PIN field keeps the stored one (a hash stays as it is).
  if (const std::string pin = r.FormValue("pin"); !pin.empty()) cashier->pin = pin;
  cashier->role = domain::ParseRole(r.FormValue("role"));
  // Browsers send nothing for an unticked box, so a missing field is an answer here and is not
  // read as "leave unchanged".
  cashier->is_active = screen::FormCheckbox(r, "is_active");
  if (auto st = deps_.admin->UpdateCashier(*cashier); !st) {
    return EditFailed(r, w, "cashier_edit", page(*cashier), st.error());
  }
  admin::RedirectToSection(r, w, "cashiers", "Usuario actualizado");
}

void CatalogAdmin::CashierDelete(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (auto st = deps_.admin->DeleteCashier(r.PathValue("id")); !st) {
    return SaveFailed(w, st.error());
  }
  admin::RedirectToSection(r, w, "cashiers", "Cajero eliminado");
}

namespace {

// Used by both creation and edit. Unlike the PIN of a cashier, a blank field here is written as
// blank: sending an empty email clears the stored one. The id is left alone, which lets the edit
// update the record it loaded.
void ApplyCustomerForm(const server::Request& r, domain::Customer& c) {
  c.name = r.FormValue("name");
  c.tax_id = r.FormValue("tax_id");
  c.email = r.FormValue("email");
  c.phone = r.FormValue("phone");
  c.is_vip = screen::FormCheckbox(r, "is_vip");
}

}  // namespace

void CatalogAdmin::CustomerCreate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) return RefuseCreation(r, w, "customers", kUnreadableForm);
  domain::Customer c;
  ApplyCustomerForm(r, c);
  if (auto st = deps_.admin->CreateCustomer(c); !st) {
    return RefuseCreation(r, w, "customers", st.error().Message());
  }
  admin::RedirectToSection(r, w, "customers", "Cliente creado");
}

void CatalogAdmin::CustomerEdit(const server::Request& r, server::Response& w) {
  if (!RequireGetOrPost(r, w)) return;
  auto customer = deps_.admin->GetCustomer(r.PathValue("id"));
  if (!customer) return NotFound(w, "cliente no encontrado");
  auto page = [](const domain::Customer& c) { return view::Model{{"Customer", CustomerView(c)}}; };
  if (r.method == "GET") {
    const view::Model shown = page(*customer);
    return console_.RenderSection(r, w, "customer_edit", &shown, r.Query("msg"));
  }
  if (admin::RefuseEmptyEdit(r, w, {"name"})) return;
  ApplyCustomerForm(r, *customer);
  // By now the record holds the posted values, so a failure redraws the form from them, while a
  // success leaves through a redirect and a page reload does not post again.
  if (auto st = deps_.admin->UpdateCustomer(*customer); !st) {
    return EditFailed(r, w, "customer_edit", page(*customer), st.error());
  }
  admin::RedirectToSection(r, w, "customers", "Cliente actualizado");
}

void CatalogAdmin::CustomerDelete(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (auto st = deps_.admin->DeleteCustomer(r.PathValue("id")); !st) {
    return SaveFailed(w, st.error());
  }
  admin::RedirectToSection(r, w, "customers", "Cliente eliminado");
}

}  // namespace pos::handler::admin_catalog
