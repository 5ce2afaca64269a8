#include "core/checkout/charge_journal.h"
#include "handler/console/terminals/mpago_admin_handler.h"
#include "handler/console/terminals/tbk_admin_handler.h"
#include "handler/console/terminals/unsold_charges_section.h"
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
      ctx.console, Maybe<mpago::Client>(ctx.registry),
      Maybe<checkout::ChargeJournal>(ctx.registry));
  POS_TRY(tbk->Register(ctx.console, ctx.mux));
  POS_TRY(mpago->Register(ctx.console, ctx.mux));
  // The card charges no sale settled, told above every console page until dealt with.
  auto unsold = std::make_shared<handler::admin::UnsoldChargesSection>(
      Maybe<checkout::ChargeJournal>(ctx.registry), Maybe<server::SessionSource>(ctx.registry));
  POS_TRY(unsold->Register(ctx.console, ctx.mux));
  POS_TRY(ctx.registry.Provide(tbk));
  POS_TRY(ctx.registry.Provide(unsold));
  return ctx.registry.Provide(mpago);
}

}  // namespace pos::httpmodules
