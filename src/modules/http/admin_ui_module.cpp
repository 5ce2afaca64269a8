/*
 * Provides the console handler in Register, then in RegisterRoutes lets the listed admin screens
 * install themselves on it. The handler must already be in the registry when routes are bound.
 */
#include "handler/console/admin/admin_handler.h"
#include "modules/http/admin_screens.h"
#include "modules/http/http_modules.h"
#include "modules/http/resolve.h"

namespace pos::httpmodules {

Status InstallAdminScreens(AdminScreenContext& ctx) {
// A list entry Sync would become InstallSyncAdminScreen(ctx). The first failure returns, leaving
// later screens and the console's own routes uninstalled.
#define POS_INSTALL_ADMIN_SCREEN(Name) POS_TRY(Install##Name##AdminScreen(ctx));
  POS_ADMIN_SCREENS(POS_INSTALL_ADMIN_SCREEN)
#undef POS_INSTALL_ADMIN_SCREEN
  return ctx.console.RegisterRoutes(ctx.mux);
}

Status AdminUIModule::Register(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(theme, Need<config::TemaConfig>(registry, "resolving theme"));
  return registry.Provide(std::make_shared<handler::admin::AdminHandler>(
      handler::admin::AdminHandlerDeps{cfg, *theme}));
}

Status AdminUIModule::RegisterRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(console, registry.Resolve<handler::admin::AdminHandler>());
  AdminScreenContext ctx{registry, *console, mux};
  return InstallAdminScreens(ctx);
}

}  // namespace pos::httpmodules
