/*
 * Connects the console's count template pages to the inventory count service. Install ties the two
 * section names to FillList and FillTemplate, which build the page data, and the routes to the
 * Conteo handlers, which act on it. A handler that changes data draws no page: it calls the
 * service once and redirects, and the Fill method of the target section then reads the stored
 * state afresh. The exception is a GET on the edit route, which renders the template section
 * directly. No request data is kept in the object, only the console and the service.
 */
#include "handler/console/conteo/count_template_screens.h"

#include <nlohmann/json.hpp>

#include "handler/common/screen/answers.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/console/admin/admin_forms.h"

namespace pos::handler::admin {

namespace {

// These names are the link between registration in Install, the redirects and RenderSection; all
// of them must use the same text for a page to find its Fill method.
constexpr std::string_view kListSection = "conteo_plantillas";
constexpr std::string_view kTemplateSection = "conteo_plantilla_edit";

void ToList(const server::Request& r, server::Response& w, std::string_view message) {
  RedirectToSection(r, w, kListSection, message);
}

// The redirect goes to the general /admin page, whose path has no template id, so the id travels
// as template_id, the query key that FillTemplate looks at first.
void ToTemplate(const server::Request& r, server::Response& w, std::string_view id,
                std::string_view message) {
  screen::SeeOther(
      r, w,
      screen::Target("/admin",
                     {{"section", kTemplateSection}, {"template_id", id}, {"msg", message}}));
}

// For display only. FillTemplate passes the template's own description without it, because the
// edit handler stores whatever description is posted and a dash could end up saved as text.
std::string OrDash(const std::string& s) {
  return s.empty() ? "—" : s;
}

// "Name — SKU (unit)", the SKU and the unit only when present.
std::string ProductLabel(const domain::Product& p) {
  // For name "Leche", SKU "L1" and unit "lt" this gives "Leche — L1 (lt)"; without the SKU it
  // gives "Leche (lt)".
  std::string label = p.name;
  if (!p.sku.empty()) label += " — " + p.sku;
  if (!p.uom.empty()) label += " (" + p.uom + ")";
  return label;
}

}  // namespace

// The console is held by reference and must outlive this object; the service is shared and kept
// alive from here.
CountTemplateScreens::CountTemplateScreens(AdminHandler& console,
                                           std::shared_ptr<service::InventoryCountService> counts)
    : console_(console), counts_(std::move(counts)) {}

// Stops at the first registration that fails and returns its error, without undoing those already
// made. The section callbacks capture this, and the routes are bound to it, so the object must
// stay at the same address for as long as the console and the router can call it.
Status CountTemplateScreens::Install(server::Router& mux) {
  if (auto st = console_.AddSection(
          std::string(kListSection),
          [this](const server::Request& r, view::Model& data) { FillList(r, data); });
      !st)
    return st;
  if (auto st = console_.AddSection(
          std::string(kTemplateSection),
          [this](const server::Request& r, view::Model& data) { FillTemplate(r, data); });
      !st)
    return st;
  using S = CountTemplateScreens;
  // The names in braces are the keys the handlers give to PathValue. The compiler does not check
  // them, so renaming one here means changing it there too: edit and delete read "id", the item
  // routes read "templateID" and "itemID".
  return mux.HandleAll({
      {"/admin/conteo/templates/create", screen::Bind(this, &S::ConteoTemplateCreate)},
      {"/admin/conteo/templates/edit/{id}", screen::Bind(this, &S::ConteoTemplateEdit)},
      {"/admin/conteo/templates/delete/{id}", screen::Bind(this, &S::ConteoTemplateDelete)},
      {"/admin/conteo/templates/{templateID}/items/add",
       screen::Bind(this, &S::ConteoTemplateItemAdd)},
      {"/admin/conteo/templates/{templateID}/items/{itemID}/remove",
       screen::Bind(this, &S::ConteoTemplateItemRemove)},
      {"/admin/conteo/templates/{templateID}/items/{itemID}/order",
       screen::Bind(this, &S::ConteoTemplateItemOrder)},
  });
}

// A failed query is not reported: the list stays empty and HasTemplates is false, the same as when
// there are no templates.
void CountTemplateScreens::FillList(const server::Request&, view::Model& data) {
  view::Model list = view::Model::array();
  if (auto templates = counts_->ListTemplates(false)) {
    for (const auto& t : *templates) {
      list.push_back({{"ID", t.id},
                      {"Name", t.name},
                      {"Description", OrDash(t.description)},
                      {"IsActive", t.is_active},
                      {"DeleteConfirm", "¿Eliminar la plantilla " + t.name + "?"}});
    }
  }
  data["HasTemplates"] = !list.empty();
  data["CountTemplates"] = list;
}

// The three main keys are set to null or empty arrays first, so the early returns below still
// leave them defined. A null CountTemplate is how the page learns that no template was found.
void CountTemplateScreens::FillTemplate(const server::Request& r, view::Model& data) {
  std::string id = r.Query("template_id");
  if (id.empty()) id = r.PathValue("id");  // the edit route names it in its path
  data["CountTemplate"] = nullptr;
  data["CountItems"] = view::Model::array();
  data["Products"] = view::Model::array();
  if (id.empty()) return;
  auto found = counts_->GetTemplate(id);
  // Two separate cases: the query failed, or it worked and there is no such template. Both must be
  // ruled out before the double dereference below.
  if (!found || !found->has_value()) return;
  const domain::CountTemplate& t = **found;
  data["CountTemplate"] = {
      {"ID", t.id}, {"Name", t.name}, {"Description", t.description}, {"IsActive", t.is_active}};
  if (auto items = counts_->ListTemplateItems(id)) {
    for (const auto& it : *items) {
      // Each row repeats the template id because the remove and order routes need it next to the
      // item id.
      data["CountItems"].push_back({{"ID", it.id},
                                    {"TemplateID", t.id},
                                    {"Position", it.position},
                                    {"ProductName", it.product_name},
                                    {"SKU", OrDash(it.sku)},
                                    {"UOM", OrDash(it.uom)}});
    }
  }
  data["HasItems"] = !data["CountItems"].empty();
  // The choices are not compared with the items above, so a product already on the template is
  // offered again; what a second add does is up to AddTemplateItem.
  if (auto products = counts_->ListActiveProducts()) {
    for (const auto& p : *products) {
      data["Products"].push_back({{"ID", p.id}, {"Label", ProductLabel(p)}});
    }
  }
}

// A refusal returns to the list, since there is no template to show yet. A success goes to the new
// template's page, using the id the service returned, where products can be added.
void CountTemplateScreens::ConteoTemplateCreate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) return ToList(r, w, ErrorMessage("formulario inválido"));
  auto created = counts_->CreateTemplate(r.FormValue("name"), r.FormValue("description"));
  if (!created) return ToList(r, w, ErrorMessage(created.error().Message()));
  ToTemplate(r, w, created->id, "Plantilla creada");
}

void CountTemplateScreens::ConteoTemplateEdit(const server::Request& r, server::Response& w) {
  if (r.method == "GET" || r.method == "HEAD") {
    // No extra model is passed: FillTemplate supplies the data, taking the id from the path when
    // the query has none.
    return console_.RenderSection(r, w, kTemplateSection, nullptr, r.Query("msg"));
  }
  if (r.method != "POST") return screen::MethodNotAllowed(w, "GET, HEAD, POST");
  const std::string id = r.PathValue("id");
  if (RefuseEmptyEdit(r, w, {"name"})) return;
  // A refusal here redirects with only the id and the message, so the page shows the stored values
  // again and not what was typed.
  if (auto st = counts_->UpdateTemplate(id, r.FormValue("name"), r.FormValue("description"),
                                        screen::FormCheckbox(r, "is_active"));
      !st)
    return ToTemplate(r, w, id, ErrorMessage(st.error().Message()));
  ToTemplate(r, w, id, "Plantilla actualizada");
}

// Both outcomes lead to the list, because after a deletion the template's own page may have
// nothing to show.
void CountTemplateScreens::ConteoTemplateDelete(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (auto st = counts_->DeleteTemplate(r.PathValue("id")); !st)
    return ToList(r, w, ErrorMessage(st.error().Message()));
  ToList(r, w, "Plantilla eliminada");
}

void CountTemplateScreens::ConteoTemplateItemAdd(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // Read before the form check because the refusal also needs the id to return to the right
  // template.
  const std::string tpl = r.PathValue("templateID");
  if (screen::FormUnreadable(r)) return ToTemplate(r, w, tpl, ErrorMessage("formulario inválido"));
  if (auto st = counts_->AddTemplateItem(tpl, r.FormValue("product_id")); !st)
    return ToTemplate(r, w, tpl, ErrorMessage(st.error().Message()));
  ToTemplate(r, w, tpl, "Producto agregado");
}

// Needs no check of the form, as both ids come from the path.
void CountTemplateScreens::ConteoTemplateItemRemove(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const std::string tpl = r.PathValue("templateID");
  if (auto st = counts_->RemoveTemplateItem(tpl, r.PathValue("itemID")); !st)
    return ToTemplate(r, w, tpl, ErrorMessage(st.error().Message()));
  ToTemplate(r, w, tpl, "Producto quitado");
}

void CountTemplateScreens::ConteoTemplateItemOrder(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const std::string tpl = r.PathValue("templateID");
  if (screen::FormUnreadable(r)) return ToTemplate(r, w, tpl, ErrorMessage("formulario inválido"));
  // A blank position counts as 0; text that does not read as a position is refused before the
  // service is called.
  auto position = screen::ReadFigureField(r, screen::fields::kCountTemplatePosition, 0);
  if (!position) return ToTemplate(r, w, tpl, ErrorMessage(position.error().Message()));
  if (auto st = counts_->UpdateTemplateItemPosition(tpl, r.PathValue("itemID"), *position); !st)
    return ToTemplate(r, w, tpl, ErrorMessage(st.error().Message()));
  ToTemplate(r, w, tpl, "Orden actualizado");
}

}  // namespace pos::handler::admin
