/*
 * Wires the till's backup screen: the build step gives its handler one backup object per database
 * and provides it, and the routes step resolves it to bind its routes.
 */
#include "handler/till/backup/backup_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"
#include "repository/sqlite/database_backup.h"
#include "server/session.h"

namespace pos::httpmodules {

Status BuildBackupScreen(module::Registry& registry) {
  handler::BackupHandlerDeps deps;
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(tx, Need<db::TxDB>(registry, "resolving tx db"));
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  deps.cfg = cfg;
  deps.tx_backup = std::make_shared<sqlite::DatabaseBackup>(*tx);
  deps.mt_backup = std::make_shared<sqlite::DatabaseBackup>(*mt);
  // Sessions may be absent and the screen is still built, whereas the configuration and both
  // databases are required.
  deps.sessions = Maybe<server::SessionSource>(registry);
  return registry.Provide(std::make_shared<handler::BackupHandler>(std::move(deps)));
}

Status BackupScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::BackupHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
