/*
 * Answers the till's shift screens by reading the request, calling the shift service and rendering
 * a partial, a page or JSON. Opening and closing share one path each for form and submission, and
 * the request method picks between them. Typed amounts are parsed before the service is called, so
 * a bad figure changes nothing. The service does the opening, closing, reporting and mailing; the
 * handler itself holds only its dependencies.
 */
#include "handler/till/shift/shift_handler.h"

#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "domain/errors.h"
#include "domain/roles.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "handler/till/shift/cash_form.h"
#include "handler/till/shift/shift_view.h"

namespace pos::handler {

namespace {

// A GET shows a form; so does HEAD, which must never open or close a shift.
bool ShowsForm(const server::Request& r) {
  return r.method == "GET" || r.method == "HEAD";
}

}  // namespace

ShiftHandler::ShiftHandler(ShiftHandlerDeps deps) : deps_(std::move(deps)) {}

// ShiftOpen and ShiftClose are each bound twice, so they must look at the method themselves to
// tell showing the form from submitting it.
Status ShiftHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"GET /shift/open", screen::Bind(this, &ShiftHandler::ShiftOpen)},
      {"POST /shift/open", screen::BindForm(this, &ShiftHandler::ShiftOpen)},
      {"GET /shift/close", screen::Bind(this, &ShiftHandler::ShiftClose)},
      {"POST /shift/close", screen::BindForm(this, &ShiftHandler::ShiftClose)},
      {"GET /shift/status", screen::Bind(this, &ShiftHandler::ShiftStatus)},
      {"GET /shift/info", screen::Bind(this, &ShiftHandler::ShiftInfo)},
      {"GET /shift/report/{id}", screen::Bind(this, &ShiftHandler::ShiftReport)},
      {"POST /shift/report/{id}/email", screen::BindForm(this, &ShiftHandler::ShiftReportEmail)},
  });
}

Time ShiftHandler::Now() const {
  return deps_.now ? deps_.now() : Time::Now();
}

// The session is matched to a cashier by user name. No session, the root role, an unknown name or
// a cashier that CashierGone reports all give nullopt, and the callers then treat the request as
// not tied to a cashier.
std::optional<domain::Cashier> ShiftHandler::LockedCashier(const server::Request& r) {
  auto session = screen::CurrentSession(deps_.sessions.get(), r);
  if (!session || session->role == domain::kRoleRoot) return std::nullopt;
  auto cashier = deps_.shift->GetCashierByName(session->user);
  if (!cashier || service::CashierGone(cashier)) return std::nullopt;
  return *cashier;
}

// --- Opening ------------------------------------------------------------------------------

void ShiftHandler::ShiftOpen(const server::Request& r, server::Response& w) {
  if (ShowsForm(r)) {
    RenderOpenForm(r, w);
  } else {
    OpenShift(r, w);
  }
}

std::string ShiftHandler::CashierNameOf(const domain::Shift& s) const {
  return deps_.shift->CashierNameForShift(s);
}

void ShiftHandler::RenderOpenForm(const server::Request& r, server::Response& w) {
  // If the list cannot be read it stays empty: the failure is logged and the form is still shown,
  // without cashiers to choose from.
  std::vector<domain::Cashier> cashiers;
  std::string selected;
  bool lock = false;
  if (auto own = LockedCashier(r)) {
    // The id is copied before the cashier is moved into the list; after the move own must not be
    // read.
    selected = own->id;
    cashiers.push_back(std::move(*own));
    lock = true;
  } else if (auto all = deps_.shift->ListCashiers()) {
    cashiers = std::move(*all);
  } else {
    log::Printf("[shift] no se pudo leer los cajeros: {}", all.error().Message());
  }
  view::Model m = view::Model::object();
  m["Cashiers"] = CashierOptionsModel(cashiers, selected);
  m["SelectedCashierID"] = selected;
  m["LockCashier"] = lock;
  // A locked form has exactly one cashier in the list, so front() is valid here. An unlocked list
  // may be empty.
  if (lock) m["LockedCashier"] = {{"ID", cashiers.front().id}, {"Name", cashiers.front().name}};
  view::RenderTemplate(w, "partials/shift_open.html", m);
}

void ShiftHandler::OpenShift(const server::Request& r, server::Response& w) {
  std::string cashier_id = r.FormValue("cashier_id");
  // A cashier who is signed in always opens the shift as themself.
  if (auto own = LockedCashier(r)) cashier_id = own->id;
  // A blank field opens with $0, while an unreadable one ends the request before the service is
  // called, so no shift is opened.
  auto opening_cash = ParseCashField(r, screen::fields::kOpeningCash);
  if (!opening_cash) {
    view::RenderError(w, opening_cash.error().Message());
    return;
  }
  auto shift = deps_.shift->OpenShift(cashier_id, *opening_cash);
  if (!shift) {
    view::RenderError(w, shift.error().Message());
    return;
  }
  view::Model m = view::Model::object();
  m["Shift"] = ShiftModel(*shift, CashierNameOf(*shift));
  view::RenderTemplate(w, "partials/shift_status.html", m);
}

// --- Closing ------------------------------------------------------------------------------

void ShiftHandler::ShiftClose(const server::Request& r, server::Response& w) {
  if (ShowsForm(r)) {
    RenderCloseForm(w);
  } else {
    CloseShift(r, w);
  }
}

// The template gets one of three states: no shift, a shift without a report, or both. Both keys
// start as null so that they exist in each case, and a failed report does not keep the form from
// showing.
void ShiftHandler::RenderCloseForm(server::Response& w) {
  view::Model m = view::Model::object();
  m["Shift"] = nullptr;
  m["Report"] = nullptr;
  if (auto shift = screen::OpenShiftOrNone(deps_.shift.get())) {
    m["Shift"] = ShiftModel(*shift, CashierNameOf(*shift));
    if (auto report = deps_.shift->BuildShiftReport(shift->id)) {
      m["Report"] = ShiftReportModel(*report);
    } else {
      log::Printf("[shift] no se pudo armar el resumen de la jornada {}: {}", shift->id,
                  report.error().Message());
    }
  }
  view::RenderTemplate(w, "partials/shift_close.html", m);
}

// Both the counted cash and the declared amounts must parse before CloseShift runs. One bad figure
// therefore leaves the shift open, with nothing closed on partial input.
void ShiftHandler::CloseShift(const server::Request& r, server::Response& w) {
  auto closing_cash = ParseCashField(r, screen::fields::kClosingCash);
  if (!closing_cash) {
    view::RenderError(w, closing_cash.error().Message());
    return;
  }
  auto declared = ParseDeclaredPaymentAmounts(r);
  if (!declared) {
    view::RenderError(w, declared.error().Message());
    return;
  }
  // The id comes from the form and not from a fresh lookup of the open shift, so the service is
  // asked to close the shift the cashier was shown.
  auto closed = deps_.shift->CloseShift(r.FormValue("shift_id"), *closing_cash,
                                        r.FormValue("notes"), *declared);
  if (!closed) {
    view::RenderError(w, closed.error().Message());
    return;
  }
  view::Model m = view::Model::object();
  m["Shift"] = ShiftModel(*closed, CashierNameOf(*closed));
  m["Report"] = nullptr;
  // The shift is already closed at this point. A report that fails is only logged and left null,
  // because an error page would make a finished closing look like a failed one.
  if (auto report = deps_.shift->BuildShiftReport(closed->id)) {
    m["Report"] = ShiftReportModel(*report);
  } else {
    log::Printf("[shift] no se pudo armar el resumen de la jornada {}: {}", closed->id,
                report.error().Message());
  }
  view::RenderTemplate(w, "partials/shift_closed.html", m);
}

// --- Status and information ---------------------------------------------------------------

void ShiftHandler::ShiftStatus(const server::Request&, server::Response& w) {
  view::Model m = view::Model::object();
  m["Shift"] = nullptr;
  // Having no open shift is a normal answer here: Shift stays null and the same partial is
  // rendered. ShiftInfo answers that case with an error message instead.
  if (auto shift = screen::OpenShiftOrNone(deps_.shift.get()))
    m["Shift"] = ShiftModel(*shift, CashierNameOf(*shift));
  view::RenderTemplate(w, "partials/shift_status.html", m);
}

void ShiftHandler::ShiftInfo(const server::Request&, server::Response& w) {
  auto shift = screen::OpenShiftOrNone(deps_.shift.get());
  if (!shift) {
    view::RenderError(w, kShiftNoOpenMessage);
    return;
  }
  const std::string cashier_name = CashierNameOf(*shift);
  view::Model m = view::Model::object();
  m["Shift"] = ShiftModel(*shift, cashier_name);
  m["CashierName"] = cashier_name;
  // Elapsed time is measured against Now(), so a clock supplied in the dependencies decides the
  // figure shown.
  m["Duration"] = FormatShiftDuration(Now().Sub(shift->opened_at));
  const auto cfg = deps_.cfg->Current();
  // A name made only of spaces counts as missing, and the terminal's id is shown in its place.
  m["TerminalID"] =
      text::TrimSpace(cfg->terminal.name).empty() ? cfg->terminal.id : cfg->terminal.name;
  // The counters of the shift record are written only at closing: an open shift's sales are
  // counted from its sales as they stand.
  if (auto report = deps_.shift->BuildShiftReport(shift->id)) {
    m["Sales"] = {{"Count", report->TicketCount}, {"Total", report->TotalSales.Value()}};
  } else {
    log::Printf("[shift] no se pudo contar las ventas de la jornada {}: {}", shift->id,
                report.error().Message());
    // Null keeps a failed count apart from a shift with no sales, which has a count of 0.
    m["Sales"] = nullptr;
  }
  view::RenderTemplate(w, "partials/shift_info.html", m);
}

// --- Report page and e-mail ---------------------------------------------------------------

void ShiftHandler::ShiftReport(const server::Request& r, server::Response& w) {
  std::string id = r.PathValue("id");
  // Spaces around the value are ignored but its case is not: " z " selects the daily close and "Z"
  // leaves the report as it was built.
  std::string kind(text::TrimSpace(r.Query("kind")));
  auto report = deps_.shift->BuildShiftReport(id);
  // The missing shift has to be tested first, since the next check catches every other failure and
  // answers 500.
  if (!report && report.error().Is(domain::ErrNoRows())) return w.Error(kShiftNotFound, 404);
  if (!report) {
    // The database's words stay in the log.
    log::Printf("[shift] reporte de jornada {}: {}", text::Quote(id), report.error().Message());
    w.Error("No se pudo cargar el reporte de jornada", 500);
    return;
  }
  // Only the lower-case letter asks for the daily Z close on this page.
  if (kind == "z") service::AsDailyZ(*report);
  auto cfg = deps_.cfg->Current();
  view::Model m = view::Model::object();
  m["Config"] = ShiftReportConfigModel(*cfg);
  // The model copies the figures out of the report, so any change to the report, such as AsDailyZ,
  // has to come before this line.
  m["Report"] = ShiftReportModel(*report);
  // ShiftReportModel leaves this key out. The name is the one configured now, not one recorded
  // with the shift.
  m["Report"]["TerminalName"] = cfg->terminal.name;
  view::RenderTemplate(w, "shift_report.html", m);
}

void ShiftHandler::ShiftReportEmail(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w, kShiftMethodNotAllowed)) return;
  std::string id = r.PathValue("id");
  // The kind is only trimmed here and goes on to the service, which decides what it means.
  std::string kind(text::TrimSpace(r.FormValue("kind")));
  if (auto st = deps_.shift->EmailShiftReport(id, kind); !st) {
    // An unknown shift is told apart from a failed sending, 404 against 500, and both answers
    // carry the same ok and message keys as a success.
    if (st.error().Is(domain::ErrNoRows())) {
      return view::WriteJSON(w, 404, {{"ok", false}, {"message", kShiftNotFound}});
    }
    view::WriteJSON(
        w, 500,
        {{"ok", false}, {"message", "No se pudo enviar el correo: " + st.error().Message()}});
    return;
  }
  view::WriteJSON(w, 200, {{"ok", true}, {"message", "Reporte de cierre enviado por correo."}});
}

}  // namespace pos::handler
