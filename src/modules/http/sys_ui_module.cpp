/*
 * Wires the SQL inspector screen: Register gives its handler an inspector for each of the two
 * databases and a summary of the outbox, and RegisterRoutes resolves the handler to bind its
 * routes. Both databases are required.
 */
#include "handler/console/sys/sys_handler.h"
#include "modules/http/http_modules.h"
#include "modules/http/resolve.h"
#include "platform/db/pool.h"
#include "platform/db/sql_inspector.h"
#include "repository/sqlite/outbox_repository.h"

namespace pos::httpmodules {

Status SysUIModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  POS_TRY_ASSIGN(tx, Need<db::TxDB>(registry, "resolving tx db"));
  handler::sys::SysHandlerDeps deps;
  deps.cfg = cfg;
  // The inspector opens the files itself, read-only, apart from the pooled connections.
  deps.mt = std::make_shared<db::SqlInspector>(mt->Path());
  deps.tx = std::make_shared<db::SqlInspector>(tx->Path());
  auto outbox = std::make_shared<sqlite::OutboxRepository>(*tx);
  // The summary goes through the pooled transaction database, not the inspector, and the lambda
  // shares ownership of the repository so it outlives this function.
  deps.push_summary = [outbox] { return outbox->Summary(); };
  return registry.Provide(std::make_shared<handler::sys::SysHandler>(std::move(deps)));
}

Status SysUIModule::RegisterRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::sys::SysHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
