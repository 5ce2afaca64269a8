/*
 * Wires the selling screen and the till screens that hang on it. Register builds the selling
 * page's handler, provides it and then runs the build step of the listed screens; RegisterRoutes
 * binds the page's routes first and then theirs. Both walk the same list, so a screen added there
 * takes part in both phases.
 */
#include "buildinfo/buildinfo.h"
#include "handler/till/pos/pos_handler.h"
#include "modules/http/http_modules.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"
#include "repository/sqlite/customer_repository.h"
#include "repository/sqlite/surcharge_repository.h"

namespace pos::httpmodules {

// The macro derives three names from one list entry: Disk would become {"Disk", &BuildDiskScreen,
// &DiskScreenRoutes}, so a screen's two functions must follow that naming.
std::vector<TillScreen> TillScreens() {
#define POS_TILL_SCREEN_ENTRY(Name) {#Name, &Build##Name##Screen, &Name##ScreenRoutes},
  return {POS_TILL_SCREENS(POS_TILL_SCREEN_ENTRY)};
#undef POS_TILL_SCREEN_ENTRY
}

Status POSUIModule::Register(module::Registry& registry) {
  handler::POSHandlerDeps deps;
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(mt, Need<db::MtDB>(registry, "resolving mt db"));
  POS_TRY_ASSIGN(theme, Need<config::TemaConfig>(registry, "resolving theme"));
  POS_TRY_ASSIGN(catalog, Need<service::CatalogService>(registry, "resolving catalog service"));
  POS_TRY_ASSIGN(cart, Need<service::CartService>(registry, "resolving cart service"));
  POS_TRY_ASSIGN(sales, Need<checkout::Service>(registry, "resolving checkout service"));
  POS_TRY_ASSIGN(shift, Need<service::ShiftService>(registry, "resolving shift service"));
  POS_TRY_ASSIGN(promo, Need<service::PromotionEngine>(registry, "resolving promotion engine"));
  POS_TRY_ASSIGN(assistants,
                 Need<config::AssistantsStore>(registry, "resolving assistants config"));
  deps.cfg = cfg;
  deps.tema = *theme;
  deps.catalog = catalog;
  deps.cart = cart;
  deps.sales = sales;
  deps.shift = shift;
  deps.customers = std::make_shared<sqlite::CustomerRepository>(*mt);
  deps.promo = promo;
  POS_TRY_ASSIGN(pricing, Need<service::PricingPipeline>(registry, "resolving pricing pipeline"));
  deps.pricing = pricing;
  deps.ice_surcharge = std::make_shared<sqlite::IceCreamSurchargeRepository>(*mt);
  deps.assistants = assistants;
  deps.build = buildinfo::Get();
  auto h = std::make_shared<handler::POSHandler>(std::move(deps));
  // Sessions are optional: without a source the handler is provided with no auth attached.
  if (auto auth = Maybe<server::SessionSource>(registry)) h->AttachAuth(auth);
  // Must come before the build loop: BuildAssistantScreen fails without this handler in the
  // registry, and BuildDiskScreen would quietly add no notice to the page.
  POS_TRY(registry.Provide(h));
  for (const TillScreen& screen : TillScreens()) POS_TRY(screen.build(registry));
  return Ok();
}

Status POSUIModule::RegisterRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::POSHandler>());
  POS_TRY(h->RegisterRoutes(mux));
  for (const TillScreen& screen : TillScreens()) POS_TRY(screen.routes(mux, registry));
  return Ok();
}

}  // namespace pos::httpmodules
