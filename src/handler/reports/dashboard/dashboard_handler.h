#pragma once
// The sales panel: "/panel" (a 302 to "/panel/productos", the query dropped), the panel page
// with its three tabs, and the downloads of the product and bars reports. Every request
// computes its reports afresh from the report source; a failing query shows as an empty
// report, never as a failed request. The access control in front reserves "/panel" for the
// roles with the sales-panel capability; the handler checks nothing more.
//
// Construction: DashboardHandler(deps), then RegisterRoutes on the router. Shared by all
// requests; it holds no state of its own.
#include <functional>
#include <memory>

#include "base/time.h"
#include "config/store.h"
#include "config/tema.h"
#include "domain/report_scope.h"
#include "domain/report_source.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::handler {

struct DashboardHandlerDeps {
  std::shared_ptr<config::ConfigStore> cfg;  // read at every request
  config::TemaConfig tema;
  std::shared_ptr<const report::SalesReportSource> source;
  // The clock of the default period and of the downloads' moment; Time::Now when empty.
  std::function<Time()> now;
};

class DashboardHandler {
 public:
  explicit DashboardHandler(DashboardHandlerDeps deps);

  // "/panel", "/panel/productos", "/panel/productos/export", "/panel/barras/export"; any
  // method (they only read).
  Status RegisterRoutes(server::Router& mux);

  void ProductReport(const server::Request& r, server::Response& w);
  void ProductReportExport(const server::Request& r, server::Response& w);
  void BarsReportExport(const server::Request& r, server::Response& w);

 private:
  Time Now() const;
  void StreamRowsExport(const server::Request& r, const report::ReportRequest& req,
                        const std::string& ext, const std::string& name, const Time& now,
                        server::Response& w);

  DashboardHandlerDeps deps_;
};

}  // namespace pos::handler
