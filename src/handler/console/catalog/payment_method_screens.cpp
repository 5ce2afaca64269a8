// The payment methods the selling screen offers; every change reloads its catalogue (in the
// service).
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/forms.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/catalog/catalog_admin.h"
#include "handler/console/catalog/catalog_answers.h"
#include "handler/console/catalog/catalog_views.h"

namespace pos::handler::admin_catalog {

// Ignores case and surrounding spaces and accepts a longer spelling for two of the codes: "
// MercadoPago " becomes "mpago". Any other text, including an empty one, means no terminal.
std::string ParsePaymentTerminalFormValue(std::string_view text) {
  const std::string s = text::ToLower(text::TrimSpace(text));
  if (s == "transbank") return "transbank";
  if (s == "mpago" || s == "mercadopago") return "mpago";
  if (s == "mpago_qr" || s == "mercadopago_qr") return "mpago_qr";
  return {};
}

// Reads what cannot fail. The sort order is left out because a bad number has to be refused and
// this function has no way to report it; both callers read it themselves.
domain::PaymentMethodInfo ParsePaymentMethodForm(const server::Request& r) {
  domain::PaymentMethodInfo m;
  // Codes are ASCII (their kind): what is not is left for the kind to refuse by name.
  m.method = text::Trim(text::AsciiLower(r.FormValue("code")));
  m.label = text::Trim(r.FormValue("label"));
  m.icon = text::Trim(r.FormValue("icon"));
  m.color = text::Trim(r.FormValue("color"));
  // Applies to edits as well, so clearing the colour field stores this default instead of a blank.
  if (m.color.empty()) m.color = "#3B82F6";
  m.terminal = ParsePaymentTerminalFormValue(r.FormValue("terminal"));
  m.quick_access = screen::FormCheckbox(r, "quick_access");
  m.requires_reference = screen::FormCheckbox(r, "requires_reference");
  m.is_active = screen::FormCheckbox(r, "is_active");
  return m;
}

void CatalogAdmin::PaymentMethodCreate(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r)) return RefuseCreation(r, w, "payment_methods", kUnreadableForm);
  domain::PaymentMethodInfo m = ParsePaymentMethodForm(r);
  // A new method starts active whatever the form's checkbox says.
  m.is_active = true;
  auto order = screen::ReadFigureField(r, screen::fields::kPaymentMethodSortOrder, 0);
  if (!order) return RefuseCreation(r, w, "payment_methods", order.error().Message());
  m.sort_order = *order;
  if (auto st = deps_.admin->CreatePaymentMethod(m); !st) {
    return RefuseCreation(r, w, "payment_methods", st.error().Message());
  }
  admin::RedirectToSection(r, w, "payment_methods", "Medio de pago creado");
}

// Loads the stored method first, so an unknown id answers 404 for either method, then lays the
// typed fields over it and saves.
void CatalogAdmin::PaymentMethodEdit(const server::Request& r, server::Response& w) {
  if (!RequireGetOrPost(r, w)) return;
  auto stored = deps_.admin->GetPaymentMethod(r.PathValue("id"));
  if (!stored) return NotFound(w, "medio de pago no encontrado");
  // Also called with a partly updated record after a refusal; the terminal list is marked from
  // whatever that record holds.
  auto page = [](const domain::PaymentMethodInfo& m) {
    view::Model v;
    v["PaymentMethod"] = PaymentMethodView(m);
    v["PaymentMethod"]["TerminalOptions"] = TerminalOptions(m.terminal);
    return v;
  };
  if (r.method == "GET") {
    const view::Model shown = page(*stored);
    return console_.RenderSection(r, w, "payment_method_edit", &shown, r.Query("msg"));
  }
  if (admin::RefuseEmptyEdit(r, w, {"code"})) return;
  const domain::PaymentMethodInfo typed = ParsePaymentMethodForm(r);
  // Copied field by field so that the id and anything else the form does not carry survive. The
  // parsed record has no sort order of its own, so assigning it whole would lose the stored one. A
  // new form field has to be added both in ParsePaymentMethodForm and here.
  stored->method = typed.method;
  stored->label = typed.label;
  stored->color = typed.color;
  stored->icon = typed.icon;
  stored->terminal = typed.terminal;
  stored->requires_reference = typed.requires_reference;
  stored->quick_access = typed.quick_access;
  stored->is_active = typed.is_active;
  // Read after the copies above, so that a refused number brings the form back with the other
  // typed values in place.
  auto order = screen::ReadFigureField(r, screen::fields::kPaymentMethodSortOrder, 0);
  if (!order) {
    view::Model shown = page(*stored);
    // `stored` still has the previous order here, so the text as typed replaces it in the form.
    shown["PaymentMethod"]["SortOrder"] = r.FormValue("sort_order");
    return RefuseTypedEdit(r, w, "payment_method_edit", shown, order.error().Message());
  }
  stored->sort_order = *order;
  if (auto st = deps_.admin->UpdatePaymentMethod(*stored); !st) {
    return EditFailed(r, w, "payment_method_edit", page(*stored), st.error());
  }
  admin::RedirectToSection(r, w, "payment_methods", "Medio de pago actualizado");
}

// A failed delete is answered directly through SaveFailed, since there is no typed form to show
// again; only success redirects to the list.
void CatalogAdmin::PaymentMethodDelete(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (auto st = deps_.admin->DeletePaymentMethod(r.PathValue("id")); !st) {
    return SaveFailed(w, st.error());
  }
  admin::RedirectToSection(r, w, "payment_methods", "Medio de pago eliminado");
}

}  // namespace pos::handler::admin_catalog
