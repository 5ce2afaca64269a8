/*
 * Wires the console's tools section: a handler built on the required config store and admin
 * service goes into the registry, fills the section on request and serves its own routes. A failed
 * step returns at once, so the later ones do not run.
 */
#include "handler/console/admin/admin_handler.h"
#include "handler/console/tools/tools_handler.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"
#include "service/admin/admin_service.h"

namespace pos::httpmodules {

Status InstallToolsAdminScreen(AdminScreenContext& ctx) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(ctx.registry, "resolving config"));
  POS_TRY_ASSIGN(admin, Need<service::AdminService>(ctx.registry, "resolving admin service"));
  auto tools = std::make_shared<handler::admin_tools::ToolsHandler>(
      handler::admin_tools::ToolsHandlerDeps{cfg, admin});
  POS_TRY(ctx.registry.Provide(tools));
  POS_TRY(ctx.console.AddSection("tools", [tools](const server::Request& r, view::Model& data) {
    tools->FillSection(r, data);
  }));
  return tools->RegisterRoutes(ctx.mux);
}

}  // namespace pos::httpmodules
