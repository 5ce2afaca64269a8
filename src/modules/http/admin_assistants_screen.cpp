/*
 * Builds the assistant builder over the assistants store and the administration service, binds it
 * to the console and provides it. Both services are required: if one is missing, the error returns
 * before anything is bound.
 */
#include "handler/console/assistants/assistant_builder.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"
#include "service/admin/admin_service.h"

namespace pos::httpmodules {

Status InstallAssistantsAdminScreen(AdminScreenContext& ctx) {
  POS_TRY_ASSIGN(assistants,
                 Need<config::AssistantsStore>(ctx.registry, "resolving assistants config"));
  POS_TRY_ASSIGN(admin, Need<service::AdminService>(ctx.registry, "resolving admin service"));
  auto builder = std::make_shared<handler::admin::AssistantBuilder>(ctx.console, assistants, admin);
  POS_TRY(builder->Register(ctx.console, ctx.mux));
  return ctx.registry.Provide(builder);
}

}  // namespace pos::httpmodules
