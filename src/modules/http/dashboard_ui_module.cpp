/*
 * Wires the sales dashboard: Register builds its handler over a report store and provides it, and
 * RegisterRoutes resolves it and binds its routes, so Register has to succeed first.
 */
#include "handler/reports/dashboard/dashboard_handler.h"
#include "modules/http/http_modules.h"
#include "modules/http/resolve.h"
#include "repository/sqlite/sales_report_store.h"

namespace pos::httpmodules {

Status DashboardUIModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(tx, Need<db::TxDB>(registry, "resolving tx db"));
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  POS_TRY_ASSIGN(theme, Need<config::TemaConfig>(registry, "resolving theme"));
  handler::DashboardHandlerDeps deps;
  deps.cfg = cfg;
  deps.tema = *theme;
  // The report store is built on both databases, which is why the look-ups above require the two
  // of them and a failure of either stops the module.
  deps.source = std::make_shared<sqlite::SalesReportStore>(*tx, *mt);
  return registry.Provide(std::make_shared<handler::DashboardHandler>(std::move(deps)));
}

Status DashboardUIModule::RegisterRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::DashboardHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
