/*
 * Wires the help page: Register provides a handler made from the configuration and the theme, both
 * required, and RegisterRoutes resolves it to bind its routes, failing if Register did not get
 * that far.
 */
#include "handler/common/auth/help_handler.h"
#include "modules/http/http_modules.h"
#include "modules/http/resolve.h"

namespace pos::httpmodules {

Status HelpUIModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(theme, Need<config::TemaConfig>(registry, "resolving theme"));
  return registry.Provide(std::make_shared<handler::HelpHandler>(cfg, *theme));
}

Status HelpUIModule::RegisterRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::HelpHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
