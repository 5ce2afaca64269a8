/*
 * Wires the console's sync section: one handler is built from registry services, provided back to
 * the registry, added to the console as a section and bound to its routes. The config store and
 * admin service are required, so the install stops with an error without them. Sessions, the
 * transaction database and the republisher are optional.
 */
#include "base/republish.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/sync/sync_handler.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"
#include "platform/db/pool.h"
#include "repository/sqlite/outbox_repository.h"
#include "server/session.h"
#include "service/admin/admin_service.h"
#include "sync/sync_receiver.h"

namespace pos::httpmodules {

Status InstallSyncAdminScreen(AdminScreenContext& ctx) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(ctx.registry, "resolving config"));
  POS_TRY_ASSIGN(admin, Need<service::AdminService>(ctx.registry, "resolving admin service"));
  handler::admin_sync::SyncHandlerDeps deps;
  deps.cfg = cfg;
  deps.admin = admin;
  deps.sessions = Maybe<server::SessionSource>(ctx.registry);
  // Without the transaction database neither callback is set, and the section is still installed.
  if (auto tx = Maybe<db::TxDB>(ctx.registry)) {
    auto outbox = std::make_shared<sqlite::OutboxRepository>(*tx);
    deps.push_summary = [outbox] { return outbox->Summary(); };
    auto receiver = std::make_shared<sync::SyncReceiver>(*tx);
    deps.receives_sales = [receiver] { return receiver->HasReceived(); };
  }
  auto sync = std::make_shared<handler::admin_sync::SyncHandler>(std::move(deps));
  POS_TRY(ctx.registry.Provide(sync));
  if (auto republisher = Maybe<Republisher>(ctx.registry)) {
    // The hook holds the handler weakly, so being registered does not keep it alive; once the
    // handler is gone the hook does nothing and still returns Ok.
    republisher->Register("versión del catálogo",
                          [weak = std::weak_ptr<handler::admin_sync::SyncHandler>(sync)] {
                            if (auto live = weak.lock()) live->ForgetCatalogVersion();
                            return Ok();
                          });
  }
  POS_TRY(ctx.console.AddSection(
      "sync", [sync](const server::Request& r, view::Model& data) { sync->FillSection(r, data); }));
  return sync->RegisterRoutes(ctx.mux);
}

}  // namespace pos::httpmodules
