#include "handler/console/terminals/mpago_admin_handler.h"
#include "handler/console/terminals/tbk_admin_handler.h"
#include "modules/http/admin_screens.h"
#include "modules/http/resolve.h"
#include "mpago/client.h"
#include "tbk/client.h"

namespace pos::httpmodules {

// The card-terminal sections: each works without its client and then says the integration is
// off.
Status InstallTerminalsAdminScreen(AdminScreenContext& ctx) {
  auto tbk = std::make_shared<handler::admin::TBKAdminHandler>(ctx.console,
                                                               Maybe<tbk::Client>(ctx.registry));
  auto mpago = std::make_shared<handler::admin::MPagoAdminHandler>(
      ctx.console, Maybe<mpago::Client>(ctx.registry));
  POS_TRY(tbk->Register(ctx.console, ctx.mux));
  POS_TRY(mpago->Register(ctx.console, ctx.mux));
  POS_TRY(ctx.registry.Provide(tbk));
  return ctx.registry.Provide(mpago);
}

}  // namespace pos::httpmodules
