/*
 * Serves the inventory count pages: the sheet to fill in, its draft, the history, one count's
 * detail and the mail that sends it. Handlers check the method where it matters, then the session,
 * then the input, and call the count service after that. Form posts answer with a redirect that
 * carries a message in the query, while the draft route answers in JSON. The configuration names
 * the place and terminal a count belongs to, and drafts are looked up by template and terminal.
 */
#include "handler/conteo/conteo_handler.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "handler/conteo/conteo_views.h"
#include "handler/conteo/quantities.h"
#include "handler/view/view.h"

namespace pos::handler {

namespace {

constexpr char kMethodNotAllowed[] = "method not allowed";
constexpr char kFormUnreadable[] = "formulario inválido";

using server::QueryEscape;

bool IsPost(const server::Request& r) {
  return r.method == "POST";
}

// A 405 answer has to name the allowed methods, and the header must be set before the error is
// written.
void RefuseMethod(server::Response& w) {
  w.Set("Allow", "POST");
  w.Error(kMethodNotAllowed, 405);
}

void ToLogin(const server::Request& r, server::Response& w) {
  w.Redirect(r, "/login", 302);
}

// A 303 makes the browser fetch the target with GET, so reloading the page does not post the form
// again.
void SeeOther(const server::Request& r, server::Response& w, const std::string& target) {
  w.Redirect(r, target, 303);
}

// Gives a draft refusal the same "ok" field as the success answer, so the caller can test one
// field.
void DraftAnswer(server::Response& w, int status, const std::string& error) {
  view::WriteJSON(w, status, view::Model{{"ok", false}, {"error", error}});
}

// The result already has a query, so callers add their message with "&msg=" and not "?msg=". The
// id is escaped: "A&B" becomes "template=A%26B" and cannot start a parameter of its own.
std::string SheetTarget(const std::string& template_id) {
  return "/conteo?template=" + QueryEscape(template_id);
}

std::string DetailTarget(const std::string& count_id) {
  return "/conteo/historial/ver?id=" + QueryEscape(count_id);
}

}  // namespace

ConteoHandler::ConteoHandler(ConteoHandlerDeps deps) : deps_(std::move(deps)) {}

Status ConteoHandler::RegisterRoutes(server::Router& mux) {
  // Wraps a member function as a route handler. The wrapper keeps `this`, so the handler must
  // outlive the router.
  auto bind = [this](void (ConteoHandler::*fn)(const server::Request&, server::Response&)) {
    return [this, fn](const server::Request& r, server::Response& w) { (this->*fn)(r, w); };
  };
  return mux.HandleAll({
      {"/conteo", bind(&ConteoHandler::Index)},
      {"/conteo/save", bind(&ConteoHandler::Save)},
      {"/conteo/borrador", bind(&ConteoHandler::SaveDraft)},
      {"/conteo/borrador/descartar", bind(&ConteoHandler::DiscardDraft)},
      {"/conteo/historial", bind(&ConteoHandler::History)},
      {"/conteo/historial/ver", bind(&ConteoHandler::Detail)},
      {"/conteo/historial/email", bind(&ConteoHandler::Email)},
  });
}

// No session source and a failed lookup look the same to callers: nobody is logged in.
std::optional<server::Session> ConteoHandler::CurrentSession(const server::Request& r) const {
  if (!deps_.sessions) return std::nullopt;
  auto s = deps_.sessions->SessionFromRequest(r);
  if (!s) return std::nullopt;
  return *s;
}

// Filled by position, so the order must follow the fields of CountLocation: company local code,
// branch, terminal.
service::CountLocation ConteoHandler::Location() const {
  auto cfg = deps_.cfg->Current();
  return {cfg->company.local_code, cfg->branch.id, cfg->terminal.id};
}

void ConteoHandler::Index(const server::Request& r, server::Response& w) {
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  auto templates = deps_.counts->ListTemplates(true);
  if (!templates) {
    return w.Error("error cargando plantillas: " + templates.error().Message(), 500);
  }
  // One configuration snapshot serves both the draft lookup and the page, so a change in between
  // cannot mix two terminals.
  auto cfg = deps_.cfg->Current();
  SheetModelInput in;
  in.templates = std::move(*templates);
  in.requested = text::Trim(r.Query("template"));
  // Without a template in the query the page shows the list alone.
  if (!in.requested.empty()) {
    auto sheet = deps_.counts->LoadForCounting(in.requested);
    if (!sheet) {
      // A sheet that fails to load is reported inside the page, which still offers the other
      // templates; a failed template list above ends the request with 500.
      in.load_error = sheet.error().Message();
    } else {
      in.sheet = std::move(*sheet);
      // A draft that can't be read opens the sheet empty rather than blocking the count.
      auto draft = deps_.counts->GetDraftInfo(in.requested, cfg->terminal.id);
      if (draft && draft->exists) in.draft = std::move(*draft);
    }
  }
  view::Model m = ConteoPageModel(*cfg, deps_.tema, session->user, r.Query("msg"));
  FillSheetModel(m, in);
  view::RenderTemplate(w, "conteo.html", m);
}

void ConteoHandler::Save(const server::Request& r, server::Response& w) {
  if (!IsPost(r)) return RefuseMethod(w);
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  // An unreadable form is refused before any field is used, since its values could be missing and
  // pass for a count left blank.
  if (r.form_unreadable) return w.Error(kFormUnreadable, 400);
  const std::string template_id = r.FormValue("template_id");
  if (template_id.empty()) {
    return SeeOther(r, w, "/conteo?msg=Error:+plantilla+no+especificada");
  }
  auto parsed = ParseQuantities(r);
  // The parse gives either the first alternative, a bad quantity, or the quantities. Returning
  // here is what makes the std::get below valid; on the wrong alternative it would throw.
  if (auto* bad = std::get_if<InvalidQuantity>(&parsed)) {
    // Goes back to the same sheet, so the user can correct the quantity that the message names.
    return SeeOther(r, w,
                    SheetTarget(template_id) + "&msg=Error:+" + QuantityErrorQuery(bad->value));
  }
  auto done = deps_.counts->SaveCount(template_id, session->user, Location(),
                                      std::get<service::CountQuantities>(parsed));
  if (!done) {
    return SeeOther(
        r, w, SheetTarget(template_id) + "&msg=Error:+" + QueryEscape(done.error().Message()));
  }
  SeeOther(r, w, "/conteo?msg=Conteo+guardado+correctamente");
}

// Takes the same steps as Save but never redirects: a lost session is a 401 in JSON, because a
// script following a redirect would receive the login page in place of an answer.
void ConteoHandler::SaveDraft(const server::Request& r, server::Response& w) {
  if (!IsPost(r)) {
    w.Set("Allow", "POST");
    return DraftAnswer(w, 405, "método no permitido");
  }
  auto session = CurrentSession(r);
  if (!session) return DraftAnswer(w, 401, "sesión expirada");
  if (r.form_unreadable) return DraftAnswer(w, 400, kFormUnreadable);
  const std::string template_id = text::Trim(r.FormValue("template_id"));
  if (template_id.empty()) return DraftAnswer(w, 400, "plantilla no especificada");
  auto parsed = ParseQuantities(r);
  if (auto* bad = std::get_if<InvalidQuantity>(&parsed)) {
    return DraftAnswer(w, 400, QuantityErrorText(bad->value));
  }
  auto draft = deps_.counts->SaveDraft(template_id, session->user, Location(),
                                       std::get<service::CountQuantities>(parsed));
  if (!draft) return DraftAnswer(w, 500, draft.error().Message());
  // Cuts eight characters from position 11: of "YYYY-MM-DD hh:mm:ss" that leaves "hh:mm:ss". The
  // cut depends on that layout, and a text shorter than 11 characters would throw.
  view::WriteJSON(
      w, 200,
      view::Model{{"ok", true}, {"savedAt", FormatPlain(draft->updated_at.Local()).substr(11, 8)}});
}

void ConteoHandler::DiscardDraft(const server::Request& r, server::Response& w) {
  if (!IsPost(r)) return RefuseMethod(w);
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  const std::string template_id = text::Trim(r.FormValue("template_id"));
  if (template_id.empty()) return SeeOther(r, w, "/conteo");
  // Names the draft by template and terminal, the same pair Index uses to find it; the user is not
  // part of the key.
  if (auto st = deps_.counts->DiscardDraft(template_id, deps_.cfg->Current()->terminal.id); !st) {
    return SeeOther(r, w,
                    SheetTarget(template_id) + "&msg=Error:+" + QueryEscape(st.error().Message()));
  }
  SeeOther(r, w, "/conteo?msg=Borrador+descartado");
}

void ConteoHandler::History(const server::Request& r, server::Response& w) {
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  auto counts = deps_.counts->ListCounts(100);
  if (!counts) return w.Error("error cargando historial: " + counts.error().Message(), 500);
  view::Model m = ConteoPageModel(*deps_.cfg->Current(), deps_.tema, session->user, r.Query("msg"));
  FillHistoryModel(m, *counts);
  view::RenderTemplate(w, "conteo_historial.html", m);
}

void ConteoHandler::Detail(const server::Request& r, server::Response& w) {
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  const std::string id = text::Trim(r.Query("id"));
  // A missing id leads back to the list, while an id that cannot be loaded is answered 404.
  if (id.empty()) return SeeOther(r, w, "/conteo/historial");
  auto count = deps_.counts->GetCountWithItems(id);
  if (!count) return w.Error("conteo no encontrado: " + count.error().Message(), 404);
  // The company's mail address is passed to the detail model along with the count.
  auto cfg = deps_.cfg->Current();
  view::Model m = ConteoPageModel(*cfg, deps_.tema, session->user, r.Query("msg"));
  FillDetailModel(m, *count, cfg->company.email);
  view::RenderTemplate(w, "conteo_detalle.html", m);
}

void ConteoHandler::Email(const server::Request& r, server::Response& w) {
  if (!IsPost(r)) return RefuseMethod(w);
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  if (r.form_unreadable) return w.Error(kFormUnreadable, 400);
  const std::string id = text::Trim(r.FormValue("id"));
  if (id.empty()) return SeeOther(r, w, "/conteo/historial");
  auto count = deps_.counts->GetCountWithItems(id);
  if (!count) return SeeOther(r, w, "/conteo/historial?msg=Error:+conteo+no+encontrado");
  // Checked after the count is loaded, so the message can be shown on that count's own page.
  if (!deps_.notify) {
    return SeeOther(r, w, DetailTarget(id) + "&msg=Error:+servicio+de+correo+no+disponible");
  }
  // The service receives a pointer into the local `count`, which is valid for the length of this
  // call. The recipient is passed on even when it is blank.
  auto st = deps_.notify->SendInventoryCountEmail(&count->count, count->items,
                                                  text::Trim(r.FormValue("recipient")));
  if (!st)
    return SeeOther(r, w, DetailTarget(id) + "&msg=Error:+" + QueryEscape(st.error().Message()));
  SeeOther(r, w, DetailTarget(id) + "&msg=Correo+enviado+correctamente");
}

}  // namespace pos::handler
