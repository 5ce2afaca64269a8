/*
 * Builds the shift screen's handler from the registry and binds its routes; the build goes first,
 * because the routes step resolves what it provided.
 */
#include "handler/till/shift/shift_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"
#include "server/session.h"

namespace pos::httpmodules {

Status BuildShiftScreen(module::Registry& registry) {
  handler::ShiftHandlerDeps deps;
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(shift, Need<service::ShiftService>(registry, "resolving shift service"));
  deps.cfg = cfg;
  deps.shift = shift;
  // Looked up with Maybe, not Need, so a missing session source does not fail the build.
  deps.sessions = Maybe<server::SessionSource>(registry);
  return registry.Provide(std::make_shared<handler::ShiftHandler>(std::move(deps)));
}

Status ShiftScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::ShiftHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
