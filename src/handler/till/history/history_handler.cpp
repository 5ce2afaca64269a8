/*
 * Answers the history page, the modal's partial and the downloads from one loader,
 * LoadSalesHistory, fed by the same query for all three. The two screens then add the terminal
 * names and render a model; the export picks a format and hands the source to a writer that reads
 * the sales itself. Apart from its dependencies the handler keeps no state, so each request stands
 * alone. A load failure is answered differently by each: a full page, an error fragment or a plain
 * 400.
 */
#include "handler/till/history/history_handler.h"

#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "domain/roles.h"
#include "handler/common/screen/names.h"
#include "handler/common/screen/screen.h"
#include "handler/common/screen/workbook_answer.h"
#include "handler/common/view/view.h"
#include "handler/till/history/history_exports.h"
#include "handler/till/history/history_page.h"
#include "service/report/exports.h"
#include "service/report/workbook.h"

namespace pos::handler {

SalesHistoryHandler::SalesHistoryHandler(SalesHistoryDeps deps) : deps_(std::move(deps)) {}

Status SalesHistoryHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {kHistoryPagePath, screen::Bind(this, &SalesHistoryHandler::SalesHistoryPage)},
      {kHistoryPartialPath, screen::Bind(this, &SalesHistoryHandler::SalesHistory)},
      {kHistoryExportPath, screen::Bind(this, &SalesHistoryHandler::SalesExport)},
  });
}

Time SalesHistoryHandler::Now() const {
  return deps_.now ? deps_.now() : Time::Now();
}

SalesHistoryQuery SalesHistoryHandler::QueryOf(const server::Request& r) const {
  // The role starts as cashier and is replaced only when a session is found, so a request without
  // one gets the narrowest view. The scope, dates and page are passed on as received, for the
  // loader to judge.
  SalesHistoryQuery q{r.Query("scope"), r.Query("from"), r.Query("to"),
                      std::string(domain::kRoleCajero), r.Query("page")};
  if (auto s = screen::CurrentSession(deps_.sessions.get(), r)) q.role = s->role;
  return q;
}

void SalesHistoryHandler::SalesHistoryPage(const server::Request& r, server::Response& w) {
  auto loaded = LoadSalesHistory(deps_.source, QueryOf(r), kHistoryPagePath, true);
  SalesHistoryView view;
  if (loaded) {
    view = std::move(*loaded);
  } else {
    // The page is still drawn on a failure, with the default view carrying the message, so the
    // cashier keeps the navigation and the shifts tab.
    w.status = 400;
    view = DefaultSalesHistoryView(kHistoryPagePath, true);
    view.message = kHistoryLoadFailed + loaded.error().Message();
  }
  // Set after either branch, because the default view needs the names as much as a loaded one.
  view.terminal_names = screen::TerminalNames(*deps_.cfg->Current());
  const ShiftsTab tab = LoadShiftsTab(deps_.source, view);
  view::RenderTemplate(w, "sales_history.html",
                       SalesHistoryPageModel(*deps_.cfg->Current(), view, tab));
}

void SalesHistoryHandler::SalesHistory(const server::Request& r, server::Response& w) {
  auto loaded = LoadSalesHistory(deps_.source, QueryOf(r), kHistoryPartialPath, false);
  if (!loaded) {
    view::RenderError(w, kHistoryLoadFailed + loaded.error().Message());
    return;
  }
  loaded->terminal_names = screen::TerminalNames(*deps_.cfg->Current());
  view::RenderTemplate(w, "partials/sales_history.html", SalesHistoryPartialModel(*loaded));
}

void SalesHistoryHandler::SalesExport(const server::Request& r, server::Response& w) {
  // From here on this view serves as the head: its dates, titles, count and total are used, while
  // the sales are read again from the source.
  auto loaded = LoadSalesHistory(deps_.source, QueryOf(r), kHistoryPartialPath, false, false);
  if (!loaded) {
    w.Error(kHistoryExportFailed + loaded.error().Message(), 400);
    return;
  }
  // Looked at after the load, so a request with both a bad range and a bad format is told about
  // the range.
  const std::string ext = HistoryExportExtension(r.Query("format"));
  if (ext.empty()) {
    w.Error(kHistoryFormatUnsupported, 400);
    return;
  }
  // Taken once, so the moment in the file name and the one inside the document are the same.
  const Time now = Now();
  // The rows are read as they are written: a long range never sits in memory.
  if (ext == "json") {
    w.status = 200;
    // The name must be built before the lambda below moves the view away.
    w.Set("Content-Disposition",
          report::AttachmentDisposition(BuildSalesExportFilename(*loaded, ext, now)));
    // The callback owns the source, the head and the moment, so it depends on neither this handler
    // nor the request while it writes.
    w.Stream(std::string(report::kJsonContentType),
             [source = deps_.source, head = std::move(*loaded), now](server::StreamWriter& out) {
               StreamSalesHistoryJSON(source, head, now, out);
             });
    return;
  }
  // Said at once, not after minutes of writing a workbook that cannot be.
  if (!SalesHistorySheetHolds(*loaded)) {
    w.Error(report::kXlsxTooManyRowsText, 400);
    return;
  }
  // Neither argument moves the view, as both read it and their order of evaluation is not fixed.
  // The request's token lets a departing client stop the workbook between sales.
  screen::AnswerWorkbook(r, w, BuildSalesHistorySheet(deps_.source, *loaded, now, r.Done()),
                         BuildSalesExportFilename(*loaded, ext, now), "history", "sales");
}

}  // namespace pos::handler
