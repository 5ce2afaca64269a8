/*
 * Wires the login screen: Register provides a handler made from the configuration, the theme and
 * the auth service, and RegisterRoutes resolves it to bind its routes. With one of the three
 * missing, nothing is provided.
 */
#include "handler/common/auth/auth_handler.h"
#include "modules/http/http_modules.h"
#include "modules/http/resolve.h"

namespace pos::httpmodules {

Status LoginUIModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(theme, Need<config::TemaConfig>(registry, "resolving theme"));
  POS_TRY_ASSIGN(auth, Need<service::AuthService>(registry, "resolving auth service"));
  return registry.Provide(std::make_shared<handler::AuthHandler>(cfg, *theme, auth));
}

Status LoginUIModule::RegisterRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::AuthHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
