/*
 * Wires the inventory count screen in two phases: Register gathers the services and provides the
 * handler, and RegisterRoutes finds that handler again and binds its routes. A missing service
 * ends Register before anything is provided, and RegisterRoutes then fails at its look-up.
 */
#include "handler/reports/conteo/conteo_handler.h"
#include "modules/http/http_modules.h"
#include "modules/http/resolve.h"
#include "notify/notify_service.h"
#include "server/session.h"
#include "service/count/inventory_count_service.h"

namespace pos::httpmodules {

Status ConteoUIModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(theme, Need<config::TemaConfig>(registry, "resolving theme"));
  POS_TRY_ASSIGN(
      counts, Need<service::InventoryCountService>(registry, "resolving inventory count service"));
  // Looked up with Need, not Maybe: without a session source this screen is not built, where
  // several till screens go on without one.
  POS_TRY_ASSIGN(sessions, Need<server::SessionSource>(registry, "resolving auth service"));
  handler::ConteoHandlerDeps deps;
  deps.cfg = cfg;
  deps.tema = *theme;
  deps.counts = counts;
  deps.sessions = sessions;
  // A notifier of its own, reading the live configuration at every send.
  deps.notify = std::make_shared<notify::NotifyService>([cfg] { return cfg->Current(); },
                                                        notify::EmailAPIBaseURL());
  return registry.Provide(std::make_shared<handler::ConteoHandler>(std::move(deps)));
}

Status ConteoUIModule::RegisterRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::ConteoHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
