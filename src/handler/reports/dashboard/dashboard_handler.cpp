/*
 * Answers the sales panel page and its downloads by turning the query string into a grouping and a
 * scope and handing them to the report functions. Groupings with a row per line or per sale can
 * grow with the period, so the page loads one slice of them and their export goes through
 * StreamRowsExport; the other groupings are loaded whole. The download format comes from the
 * query, and both formats of a report start from the same request.
 */
#include "handler/reports/dashboard/dashboard_handler.h"

#include <cctype>
#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "handler/common/screen/screen.h"
#include "handler/common/screen/workbook_answer.h"
#include "handler/common/view/view.h"
#include "handler/reports/dashboard/panel_model.h"
#include "service/report/bars_report.h"
#include "service/report/exports.h"
#include "service/report/indicators.h"
#include "service/report/product_report.h"
#include "service/report/row_pages.h"
#include "service/report/workbook.h"

namespace pos::handler {

namespace {

// The moment is passed in rather than read here, so an export can use one clock reading for both
// its default period and the time given to the document.
report::ReportRequest ReadRequest(const server::Request& r, const Time& now) {
  return report::ParseReportParams([&r](std::string_view name) { return r.Query(name); }, now);
}

void SendDownload(server::Response& w, std::string_view content_type, std::string_view filename,
                  std::string body) {
  w.status = 200;
  w.Set("Content-Type", std::string(content_type));
  w.Set("Content-Disposition", report::AttachmentDisposition(filename));
  w.body = std::move(body);
}

// A place in the report as a link tells it; 0 for anything but a number.
int64_t PositionOf(std::string_view text) {
  // Twelve digits at most keep the sum far below the int64 limit, so the loop can't overflow:
  // "999999999999" is accepted, a thirteenth digit gives 0.
  if (text.empty() || text.size() > 12) return 0;
  int64_t n = 0;
  for (char c : text) {
    // The cast matters because isdigit is undefined for negative char values, which bytes above
    // 127 can be. One wrong character voids the whole text: "12a" gives 0, not 12.
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The page a request of the per-line or per-sale grouping asks for: "after" or "before" a
// row's key, "last", the first otherwise; "pos" the first row's place as the link tells.
report::PageAsk ReadPageAsk(const server::Request& r) {
  // The order of the checks settles mixed links: "after" wins over "before", and either wins over
  // "last". A key that ParseRowKey does not accept is passed over, so a broken link falls back to
  // the first page.
  const int64_t position = PositionOf(r.Query("pos"));
  if (auto key = report::ParseRowKey(r.Query("after"))) {
    return {report::PageAsk::From::kAfter, std::move(*key), position};
  }
  if (auto key = report::ParseRowKey(r.Query("before"))) {
    return {report::PageAsk::From::kBefore, std::move(*key), position};
  }
  // The last and first pages keep the default position; the "pos" value is used only together with
  // a key.
  report::PageAsk ask;
  if (r.Query("last") == "1") ask.from = report::PageAsk::From::kLast;
  return ask;
}

}  // namespace

DashboardHandler::DashboardHandler(DashboardHandlerDeps deps) : deps_(std::move(deps)) {}

Time DashboardHandler::Now() const {
  return deps_.now ? deps_.now() : Time::Now();
}

Status DashboardHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      // "/panel" alone; the query string is not carried over.
      {"/panel", [](const server::Request& r,
                    server::Response& w) { w.Redirect(r, "/panel/productos", 302); }},
      {"/panel/productos", screen::Bind(this, &DashboardHandler::ProductReport)},
      {"/panel/productos/export", screen::Bind(this, &DashboardHandler::ProductReportExport)},
      {"/panel/barras/export", screen::Bind(this, &DashboardHandler::BarsReportExport)},
  });
}

void DashboardHandler::ProductReport(const server::Request& r, server::Response& w) {
  const report::ReportRequest req = ReadRequest(r, Now());
  // The source and the configuration store are used without a null check, so both must be set at
  // construction.
  const report::SalesReportSource& src = *deps_.source;
  PanelData data;
  data.group = req.group;
  data.scope = req.scope;
  if (report::IsRowGrouping(req.group)) {
    data.page = report::LoadRowPage(src, req.group, req.scope, ReadPageAsk(r));
    // The rows move out of the page into data.report, where both kinds of grouping leave them.
    // From here on data.page serves for the paging details only, and its own report must not be
    // read.
    data.report = std::move(data.page->report);
  } else {
    data.report = report::LoadProductReport(src, req.group, req.scope);
  }
  // Bars and indicators depend on the scope but not on the grouping, so changing the grouping
  // leaves their selection as it was.
  data.bars = report::LoadBarsReport(src, req.scope);
  data.indicators = report::LoadSalesIndicators(src, req.scope);
  data.branches = src.Branches();
  data.terminals = src.Terminals();
  w.status = 200;
  view::RenderTemplate(w, "panel_productos.html", PanelPageModel(*deps_.cfg->Current(), data));
}

void DashboardHandler::ProductReportExport(const server::Request& r, server::Response& w) {
  const Time now = Now();
  const report::ReportRequest req = ReadRequest(r, now);
  // The extension both ends the file name and picks the branch: "json" gives the JSON document,
  // anything else the workbook.
  const std::string ext = report::ExportExtension(r.Query("format"));
  const std::string name =
      report::ProductReportFilename(req.scope.from_date, req.scope.to_date, req.group, ext);
  // Row groupings must leave before LoadProductReport, which would bring the whole period into
  // memory.
  if (report::IsRowGrouping(req.group)) {
    StreamRowsExport(r, req, ext, name, now, w);
    return;
  }
  const auto rep = report::LoadProductReport(*deps_.source, req.group, req.scope);
  if (ext == "json") {
    SendDownload(w, report::kJsonContentType, name,
                 report::ProductReportJSON(req.group, req.scope, rep, now));
    return;
  }
  auto book = report::ProductReportXlsx(req.group, req.scope, rep, now);
  // Checked before any download header is set, so a failed workbook is answered as a plain 500 and
  // not as a file.
  if (!book) {
    w.Error(report::kXlsxFailedText, 500);
    return;
  }
  SendDownload(w, report::kXlsxContentType, name, std::move(*book));
}

void DashboardHandler::StreamRowsExport(const server::Request& r, const report::ReportRequest& req,
                                        const std::string& ext, const std::string& name,
                                        const Time& now, server::Response& w) {
  // A row per line or per sale of the period: read as written, never held whole.
  if (ext == "json") {
    w.status = 200;
    w.Set("Content-Disposition", report::AttachmentDisposition(name));
    // The writer captures its own copies of the source pointer, the request and the moment, so it
    // relies on neither this handler nor the caller's variables when it runs. Capturing by
    // reference would break that.
    w.Stream(std::string(report::kJsonContentType),
             [source = deps_.source, req, now](server::StreamWriter& out) {
               auto sent = report::StreamProductReportJSON(
                   *source, req.group, req.scope, now,
                   [&](std::string_view chunk) { return out.Write(chunk); });
               if (!sent) {
                 // A document cut short must not pass for a whole one.
                 log::Printf("panel: exporting the report: {}", sent.error().Message());
                 // The status is already 200 and part of the document may have been written, so an
                 // error answer is no longer possible; breaking off the transfer is what tells the
                 // client.
                 out.Abort();
               }
             });
    return;
  }
  // A sheet ends at a fixed number of rows: a longer period is told at once, not after
  // minutes of writing.
  if (!report::ProductSheetHolds(deps_.source->RowTotals(req.group == "detail", req.scope))) {
    w.Error(report::kXlsxTooManyRowsText, 400);
    return;
  }
  screen::AnswerWorkbook(
      r, w, report::BuildProductReportSheet(*deps_.source, req.group, req.scope, now, r.Done()),
      name, "panel", "the report");
}

void DashboardHandler::BarsReportExport(const server::Request& r, server::Response& w) {
  const Time now = Now();
  const report::ReportRequest req = ReadRequest(r, now);
  // The grouping plays no part here: neither the report nor the file name uses it, and the report
  // is loaded whole for both formats.
  const auto rep = report::LoadBarsReport(*deps_.source, req.scope);
  const std::string ext = report::ExportExtension(r.Query("format"));
  const std::string name = report::BarsReportFilename(req.scope.from_date, req.scope.to_date, ext);
  if (ext == "json") {
    SendDownload(w, report::kJsonContentType, name, report::BarsReportJSON(req.scope, rep, now));
    return;
  }
  auto book = report::BarsReportXlsx(req.scope, rep, now);
  // As with the product report, the failure is answered before the headers of a download are set.
  if (!book) {
    w.Error(report::kXlsxFailedText, 500);
    return;
  }
  SendDownload(w, report::kXlsxContentType, name, std::move(*book));
}

}  // namespace pos::handler
