#include "handler/reports/dashboard/dashboard_handler.h"

#include <utility>

#include "base/json.h"
#include "handler/reports/dashboard/panel_model.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "service/report/bars_report.h"
#include "service/report/exports.h"
#include "service/report/indicators.h"
#include "service/report/product_report.h"

namespace pos::handler {

namespace {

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
  const report::SalesReportSource& src = *deps_.source;
  PanelData data;
  data.group = req.group;
  data.scope = req.scope;
  data.report = report::LoadProductReport(src, req.group, req.scope);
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
  const auto rep = report::LoadProductReport(*deps_.source, req.group, req.scope);
  const std::string ext = report::ExportExtension(r.Query("format"));
  const std::string name =
      report::ProductReportFilename(req.scope.from_date, req.scope.to_date, req.group, ext);
  if (ext == "json") {
    SendDownload(w, report::kJsonContentType, name,
                 report::ProductReportJSON(req.group, req.scope, rep, now));
    return;
  }
  auto book = report::ProductReportXlsx(req.group, req.scope, rep, now);
  if (!book) {
    w.Error(report::kXlsxFailedText, 500);
    return;
  }
  SendDownload(w, report::kXlsxContentType, name, std::move(*book));
}

void DashboardHandler::BarsReportExport(const server::Request& r, server::Response& w) {
  const Time now = Now();
  const report::ReportRequest req = ReadRequest(r, now);
  const auto rep = report::LoadBarsReport(*deps_.source, req.scope);
  const std::string ext = report::ExportExtension(r.Query("format"));
  const std::string name = report::BarsReportFilename(req.scope.from_date, req.scope.to_date, ext);
  if (ext == "json") {
    SendDownload(w, report::kJsonContentType, name, report::BarsReportJSON(req.scope, rep, now));
    return;
  }
  auto book = report::BarsReportXlsx(req.scope, rep, now);
  if (!book) {
    w.Error(report::kXlsxFailedText, 500);
    return;
  }
  SendDownload(w, report::kXlsxContentType, name, std::move(*book));
}

}  // namespace pos::handler
