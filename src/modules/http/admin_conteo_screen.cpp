#include "handler/console/conteo/count_template_screens.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"

namespace pos::httpmodules {

// The count templates, when the count service is part of this build.
Status InstallConteoAdminScreen(AdminScreenContext& ctx) {
  auto counts = Maybe<service::InventoryCountService>(ctx.registry);
  if (!counts) return Ok();
  auto screens = std::make_shared<handler::admin::CountTemplateScreens>(ctx.console, counts);
  POS_TRY(ctx.registry.Provide(screens));
  return screens->Install(ctx.mux);
}

}  // namespace pos::httpmodules
