// Categories: create, edit, retire, and which products a category holds in which order.
#include <nlohmann/json.hpp>

#include "handler/common/screen/answers.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/catalog/catalog_admin.h"
#include "handler/console/catalog/catalog_answers.h"
#include "handler/console/catalog/catalog_views.h"

namespace pos::handler::admin_catalog {

namespace {

// The typed fields over `c`; an order that does not read refuses the form and leaves c's.
Status ApplyCategoryForm(const server::Request& r, domain::Category& c) {
  // The texts are written before the order is read, so after a refusal `c` already holds them and
  // the edit form can show what was typed. is_active is not touched here; CategoryEdit reads it
  // itself.
  c.name = r.FormValue("name");
  c.color = r.FormValue("color");
  c.icon = r.FormValue("icon");
  c.role = r.FormValue("role");
  auto order = screen::ReadFigureField(r, screen::fields::kCategorySortOrder, 0);
  if (!order) return std::unexpected(order.error());
  c.sort_order = *order;
  return Ok();
}

constexpr std::string_view kCategoryNotFound = "categoría no encontrada";

// Carries the category id back in the query, which is what FillCategories reads to open the same
// category again.
std::string CategoryTarget(std::string_view category_id, std::string_view message) {
  return screen::Target(
      "/admin", {{"section", "categories"}, {"category_id", category_id}, {"msg", message}});
}

// Success and failure both redirect to the category's page and differ only in the message.
// `success` is not used when `st` failed, which is why the early refusals pass an empty text.
void MembershipAnswer(const server::Request& r, server::Response& w, std::string_view category_id,
                      const Status& st, std::string_view success) {
  screen::SeeOther(r, w,
                   CategoryTarget(category_id, st ? std::string(success)
                                                  : admin::ErrorMessage(st.error().Message())));
}

}  // namespace

// Each step answers and returns on failure, so the service is called only once the form has been
// read in full.
void CatalogAdmin::CategoryCreate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) return RefuseCreation(r, w, "categories", kUnreadableForm);
  domain::Category c;
  if (auto st = ApplyCategoryForm(r, c); !st) {
    return RefuseCreation(r, w, "categories", st.error().Message());
  }
  if (auto st = deps_.admin->CreateCategory(c); !st) {
    return RefuseCreation(r, w, "categories", st.error().Message());
  }
  admin::RedirectToSection(r, w, "categories", "Categoría creada");
}

// The record is loaded before the method is looked at, so an unknown id gets a 404 on GET and POST
// alike. The form is applied over that stored record, which keeps the fields the form does not
// carry.
void CatalogAdmin::CategoryEdit(const server::Request& r, server::Response& w) {
  if (!RequireGetOrPost(r, w)) return;
  auto category = deps_.admin->GetCategory(r.PathValue("id"));
  if (!category) return NotFound(w, kCategoryNotFound);
  // Builds the form's model for a plain view and for both kinds of failure; the role list is
  // marked from the record passed in, so a typed role stays chosen.
  auto page = [](const domain::Category& c) {
    view::Model m;
    m["Category"] = CategoryView(c);
    m["Category"]["RoleOptions"] = CategoryRoleOptions(c.role);
    return m;
  };
  if (r.method == "GET") {
    const view::Model shown = page(*category);
    return console_.RenderSection(r, w, "category_edit", &shown, r.Query("msg"));
  }
  // Has to come before the first assignment: a browser sends nothing for an unticked box, so a
  // body without fields would look like a request to deactivate the category.
  if (admin::RefuseEmptyEdit(r, w, {"name"})) return;
  // Read before ApplyCategoryForm so that a refused order still shows the box as the user left it.
  category->is_active = screen::FormCheckbox(r, "is_active");
  if (auto st = ApplyCategoryForm(r, *category); !st) {
    view::Model typed = page(*category);
    // The record still holds the old number, so the raw text is put back: with 3 stored and "abc"
    // typed, the form shows "abc".
    typed["Category"]["SortOrder"] = r.FormValue("sort_order");
    return RefuseTypedEdit(r, w, "category_edit", typed, st.error().Message());
  }
  if (auto st = deps_.admin->UpdateCategory(*category); !st) {
    // The form is filled from the changed record, not the stored one, so the edits are not lost.
    return EditFailed(r, w, "category_edit", page(*category), st.error());
  }
  admin::RedirectToSection(r, w, "categories", "Categoría actualizada");
}

void CatalogAdmin::CategoryDelete(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (auto st = deps_.admin->DeleteCategory(r.PathValue("id")); !st) {
    return SaveFailed(w, st.error());
  }
  admin::RedirectToSection(r, w, "categories", "Categoría eliminada");
}

void CatalogAdmin::CategoryProductAdd(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const std::string category_id = r.PathValue("categoryID");
  if (screen::FormUnreadable(r)) {
    // The text is wrapped as a failed Status so that it takes the same redirect as a refusal by
    // the service.
    return MembershipAnswer(r, w, category_id, Fail(std::string(kUnreadableForm)), "");
  }
  MembershipAnswer(r, w, category_id,
                   deps_.admin->AssignProductToCategory(r.FormValue("product_id"), category_id),
                   "Producto agregado a la categoría");
}

void CatalogAdmin::CategoryProductOrderUpdate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const std::string category_id = r.PathValue("categoryID");
  if (screen::FormUnreadable(r)) {
    return MembershipAnswer(r, w, category_id, Fail(std::string(kUnreadableForm)), "");
  }
  // This is the position within the category, the first key FillCategories sorts members by.
  auto order = screen::ReadFigureField(r, screen::fields::kProductCategorySortOrder, 0);
  if (!order) return MembershipAnswer(r, w, category_id, std::unexpected(order.error()), "");
  MembershipAnswer(
      r, w, category_id,
      deps_.admin->UpdateProductCategorySortOrder(r.PathValue("productID"), category_id, *order),
      "Orden actualizado");
}

// Both ids come from the path and no form field is read, so there is no check for an unreadable
// body.
void CatalogAdmin::CategoryProductRemove(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const std::string category_id = r.PathValue("categoryID");
  MembershipAnswer(r, w, category_id,
                   deps_.admin->RemoveProductFromCategory(r.PathValue("productID"), category_id),
                   "Producto quitado de la categoría");
}

}  // namespace pos::handler::admin_catalog
