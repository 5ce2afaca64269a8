/*
 * Builds the AI screens of the console, installs them and files them in the registry. Only the
 * configuration is required.
 */
#include "aimodel/model_api.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/ai/ai_screens.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"
#include "service/aiquery/ai_query_service.h"

namespace pos::httpmodules {

Status InstallAIAdminScreen(AdminScreenContext& ctx) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(ctx.registry, "resolving config"));
  // Either AI service may be null here: the screens are installed all the same and receive the
  // null pointer.
  auto screens = std::make_shared<handler::admin_ai::AIScreens>(
      handler::admin_ai::AIScreensDeps{cfg, Maybe<aimodel::ModelAPIService>(ctx.registry),
                                       Maybe<service::AIQueryService>(ctx.registry), nullptr});
  POS_TRY(screens->Install(ctx.console, ctx.mux));
  return ctx.registry.Provide(screens);
}

}  // namespace pos::httpmodules
