/*
 * Builds the catalogue screen from the administration service and a surcharge repository on the
 * master data, then adds its sections and routes.
 */
#include "handler/console/catalog/catalog_admin.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"
#include "repository/sqlite/surcharge_repository.h"

namespace pos::httpmodules {

Status InstallCatalogAdminScreen(AdminScreenContext& ctx) {
  POS_TRY_ASSIGN(admin, Need<service::AdminService>(ctx.registry, "resolving admin service"));
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(ctx.registry, "resolving mt db"));
  handler::admin_catalog::CatalogAdminDeps deps;
  deps.admin = admin;
  deps.surcharges = std::make_shared<sqlite::IceCreamSurchargeRepository>(*mt);
  auto screen =
      std::make_shared<handler::admin_catalog::CatalogAdmin>(ctx.console, std::move(deps));
  // A failure in either step returns at once, so the screen is provided only when both succeeded.
  POS_TRY(screen->AddSections());
  POS_TRY(screen->RegisterRoutes(ctx.mux));
  // The local pointer is moved away here, so any further use of the screen belongs above this
  // line.
  return ctx.registry.Provide(std::move(screen));
}

}  // namespace pos::httpmodules
