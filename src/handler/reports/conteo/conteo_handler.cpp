/*
 * Serves the inventory count screens by joining the session, the form reader, the count service
 * and the view models. A request passes its checks in a fixed order, method (where the route
 * writes), session, then input, so a refused one never reaches the count service. Page handlers
 * build a model with ConteoPageModel, let one Fill function add its part and render a template.
 * Form actions end in a redirect whose "msg" value the next page shows, while the draft save
 * answers JSON. Configuration is fetched anew for a request, so the handler keeps no state besides
 * its dependencies.
 */
#include "handler/reports/conteo/conteo_handler.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "domain/errors.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "handler/reports/conteo/conteo_views.h"
#include "handler/reports/conteo/quantities.h"

namespace pos::handler {

namespace {

using server::QueryEscape;

// Also reached from POST routes: browsers follow a 302 with a GET, so the posted form is not sent
// on to the login page. The address asked for is not carried along.
void ToLogin(const server::Request& r, server::Response& w) {
  w.Redirect(r, "/login", 302);
}

// The failure body only; a successful draft save writes its own, with "savedAt" in place of
// "error".
void DraftAnswer(server::Response& w, int status, const std::string& error) {
  view::WriteJSON(w, status, view::Model{{"ok", false}, {"error", error}});
}

// Ids are query-escaped; the messages after "msg=" are fixed texts or escaped error texts.
std::string SheetTarget(const std::string& template_id) {
  // The result already holds a "?", so callers add their message with "&msg=". Escaping keeps an
  // id such as "a&b" one value, "a%26b", instead of starting a second parameter.
  return "/conteo?template=" + QueryEscape(template_id);
}

std::string DetailTarget(const std::string& count_id) {
  return "/conteo/historial/ver?id=" + QueryEscape(count_id);
}

}  // namespace

ConteoHandler::ConteoHandler(ConteoHandlerDeps deps) : deps_(std::move(deps)) {}

// The routes are bound to this very object, so it must stay alive and in place for as long as the
// router serves them.
Status ConteoHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"/conteo", screen::Bind(this, &ConteoHandler::Index)},
      {"/conteo/save", screen::Bind(this, &ConteoHandler::Save)},
      {"/conteo/borrador", screen::Bind(this, &ConteoHandler::SaveDraft)},
      {"/conteo/borrador/descartar", screen::Bind(this, &ConteoHandler::DiscardDraft)},
      {"/conteo/historial", screen::Bind(this, &ConteoHandler::History)},
      {"/conteo/historial/ver", screen::Bind(this, &ConteoHandler::Detail)},
      {"/conteo/historial/email", screen::Bind(this, &ConteoHandler::Email)},
  });
}

std::optional<server::Session> ConteoHandler::CurrentSession(const server::Request& r) const {
  return screen::CurrentSession(deps_.sessions.get(), r);
}

// The braces fill CountLocation by position: local code, branch, terminal. Keep that order, since
// it decides what a count is stamped with.
service::CountLocation ConteoHandler::Location() const {
  auto cfg = deps_.cfg->Current();
  return {cfg->company.local_code, cfg->branch.id, cfg->terminal.id};
}

// Without a "template" value the page offers just the list to pick from; with one it also loads
// that sheet and this terminal's draft.
void ConteoHandler::Index(const server::Request& r, server::Response& w) {
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  auto templates = deps_.counts->ListTemplates(true);
  if (!templates) {
    return screen::PlainError(w, 500, "error cargando plantillas: " + templates.error().Message());
  }
  // One configuration snapshot serves the whole request, so the terminal whose draft is looked up
  // and the names on the page agree even if the settings change meanwhile.
  auto cfg = deps_.cfg->Current();
  SheetModelInput in;
  in.templates = std::move(*templates);
  in.requested = text::Trim(r.Query("template"));
  if (!in.requested.empty()) {
    auto sheet = deps_.counts->LoadForCounting(in.requested);
    if (!sheet) {
      // A sheet that can't be loaded is told inside the page, so the list stays there to pick
      // another template.
      in.load_error = sheet.error().Message();
    } else {
      in.sheet = std::move(*sheet);
      // A draft that can't be read opens the sheet empty rather than blocking the count.
      auto draft = deps_.counts->GetDraftInfo(in.requested, cfg->terminal.id);
      // The draft is set only when one exists, because FillSheetModel takes its mere presence as
      // the sign to show draft marks.
      if (draft && draft->exists) in.draft = std::move(*draft);
    }
  }
  view::Model m = ConteoPageModel(*cfg, deps_.tema, session->user, r.Query("msg"));
  FillSheetModel(m, in);
  view::RenderTemplate(w, "conteo.html", m);
}

void ConteoHandler::Save(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  if (screen::FormUnreadable(r)) return screen::PlainError(w, 400, screen::kFormUnreadableText);
  const std::string template_id = r.FormValue("template_id");
  if (template_id.empty()) {
    // Error messages must begin with "Error": ConteoPageModel sets MessageIsError from that prefix
    // alone.
    return screen::SeeOther(r, w, "/conteo?msg=Error:+plantilla+no+especificada");
  }
  // All quantities are read before anything is stored, so one bad value refuses the whole count.
  // The sheet shown after the redirect is filled from the stored draft, not from this form.
  auto parsed = ParseQuantities(r);
  if (auto* bad = std::get_if<InvalidQuantity>(&parsed)) {
    // QuantityErrorQuery returns text that is already escaped; escaping it again would show
    // percent codes to the user. The service's messages further down are raw and do need
    // QueryEscape.
    return screen::SeeOther(
        r, w, SheetTarget(template_id) + "&msg=Error:+" + QuantityErrorQuery(bad->value));
  }
  auto done = deps_.counts->SaveCount(template_id, session->user, Location(),
                                      std::get<service::CountQuantities>(parsed));
  if (!done) {
    return screen::SeeOther(
        r, w, SheetTarget(template_id) + "&msg=Error:+" + QueryEscape(done.error().Message()));
  }
  screen::SeeOther(r, w, "/conteo?msg=Conteo+guardado+correctamente");
}

void ConteoHandler::SaveDraft(const server::Request& r, server::Response& w) {
  // RequirePost is not used here because this route answers its refusals as JSON; the Allow header
  // goes with the 405.
  if (r.method != "POST") {
    w.Set("Allow", "POST");
    return DraftAnswer(w, 405, "método no permitido");
  }
  auto session = CurrentSession(r);
  if (!session) return DraftAnswer(w, 401, "sesión expirada");
  if (screen::FormUnreadable(r)) return DraftAnswer(w, 400, screen::kFormUnreadableText);
  const std::string template_id = text::Trim(r.FormValue("template_id"));
  if (template_id.empty()) return DraftAnswer(w, 400, "plantilla no especificada");
  auto parsed = ParseQuantities(r);
  if (auto* bad = std::get_if<InvalidQuantity>(&parsed)) {
    return DraftAnswer(w, 400, QuantityErrorText(bad->value));
  }
  auto draft = deps_.counts->SaveDraft(template_id, session->user, Location(),
                                       std::get<service::CountQuantities>(parsed));
  if (!draft) {
    // A template switched off, deleted or emptied meanwhile is the sheet's to say (409, in its
    // status line, the typed quantities left on the page); only a failure of ours is a 500.
    return DraftAnswer(w, draft.error().Is(domain::ErrRefused()) ? 409 : 500,
                       draft.error().Message());
  }
  // Cuts the time of day out of the plain text: "2024-05-01 14:07:33" gives "14:07:33", eight
  // characters from position 11. A shorter date format would make substr throw.
  view::WriteJSON(
      w, 200,
      view::Model{{"ok", true}, {"savedAt", FormatPlain(draft->updated_at.Local()).substr(11, 8)}});
}

void ConteoHandler::DiscardDraft(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  const std::string template_id = text::Trim(r.FormValue("template_id"));
  if (template_id.empty()) return screen::SeeOther(r, w, "/conteo");
  // A draft is found by template and terminal, not by user, so this drops the terminal's draft
  // whoever typed it.
  if (auto st = deps_.counts->DiscardDraft(template_id, deps_.cfg->Current()->terminal.id); !st) {
    return screen::SeeOther(
        r, w, SheetTarget(template_id) + "&msg=Error:+" + QueryEscape(st.error().Message()));
  }
  screen::SeeOther(r, w, "/conteo?msg=Borrador+descartado");
}

void ConteoHandler::History(const server::Request& r, server::Response& w) {
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  // At most 100 counts are asked for, which bounds the size of the page.
  auto counts = deps_.counts->ListCounts(100);
  if (!counts)
    return screen::PlainError(w, 500, "error cargando historial: " + counts.error().Message());
  auto cfg = deps_.cfg->Current();
  view::Model m = ConteoPageModel(*cfg, deps_.tema, session->user, r.Query("msg"));
  FillHistoryModel(m, *counts, *cfg);
  view::RenderTemplate(w, "conteo_historial.html", m);
}

void ConteoHandler::Detail(const server::Request& r, server::Response& w) {
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  const std::string id = text::Trim(r.Query("id"));
  if (id.empty()) return screen::SeeOther(r, w, "/conteo/historial");
  auto count = deps_.counts->GetCountWithItems(id);
  // Whatever keeps the count from loading is answered as 404, with the service's own text added.
  if (!count) return screen::PlainError(w, 404, "conteo no encontrado: " + count.error().Message());
  auto cfg = deps_.cfg->Current();
  view::Model m = ConteoPageModel(*cfg, deps_.tema, session->user, r.Query("msg"));
  // The company's address is only the suggested recipient; Email sends to what the form holds.
  FillDetailModel(m, *count, cfg->company.email, *cfg);
  view::RenderTemplate(w, "conteo_detalle.html", m);
}

void ConteoHandler::Email(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  auto session = CurrentSession(r);
  if (!session) return ToLogin(r, w);
  if (screen::FormUnreadable(r)) return screen::PlainError(w, 400, screen::kFormUnreadableText);
  const std::string id = text::Trim(r.FormValue("id"));
  if (id.empty()) return screen::SeeOther(r, w, "/conteo/historial");
  // The count is loaded before the mail service is checked, so an unknown id goes back to the
  // history, as it has no detail page to return to.
  auto count = deps_.counts->GetCountWithItems(id);
  if (!count) return screen::SeeOther(r, w, "/conteo/historial?msg=Error:+conteo+no+encontrado");
  if (!deps_.notify) {
    return screen::SeeOther(r, w,
                            DetailTarget(id) + "&msg=Error:+servicio+de+correo+no+disponible");
  }
  // The pointer refers to the local count and is good only during this call. An empty recipient is
  // passed on as it is, without a check here.
  auto st = deps_.notify->SendInventoryCountEmail(&count->count, count->items,
                                                  text::Trim(r.FormValue("recipient")));
  if (!st)
    return screen::SeeOther(r, w,
                            DetailTarget(id) + "&msg=Error:+" + QueryEscape(st.error().Message()));
  screen::SeeOther(r, w, DetailTarget(id) + "&msg=Correo+enviado+correctamente");
}

}  // namespace pos::handler
