#include "handler/admin_sap/sap_admin_handler.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"

namespace pos::httpmodules {

Status InstallSAPAdminScreen(AdminScreenContext& ctx) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(ctx.registry, "resolving config store"));
  auto sap = std::make_shared<handler::admin::SAPAdminHandler>(ctx.console, cfg);
  POS_TRY(sap->Register(ctx.console, ctx.mux));
  return ctx.registry.Provide(sap);
}

}  // namespace pos::httpmodules
