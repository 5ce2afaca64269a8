#include "config/store.h"
#include "handler/centre/sync/sync_handler.h"
#include "modules/http/http_modules.h"
#include "modules/http/resolve.h"
#include "platform/db/pool.h"
#include "sync/sync_receiver.h"

namespace pos::httpmodules {

Status SyncUIModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(tx, Need<db::TxDB>(registry, "resolving tx db"));
  // This server's own till writes its sales itself: none comes in its name, and none of another
  // company comes at all.
  auto receiver = std::make_shared<sync::SyncReceiver>(
      *tx, [cfg] { return cfg->Current()->terminal.id; },
      [cfg] { return cfg->Current()->company.id; });
  return registry.Provide(std::make_shared<handler::SyncHandler>([cfg] { return cfg->Current(); },
                                                                 std::move(receiver)));
}

Status SyncUIModule::RegisterRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::SyncHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
