/*
 * Builds the receipt screen's handler from the registry and binds its routes. The build provides
 * the handler that the routes step later resolves, so it comes first.
 */
#include "handler/till/receipt/receipt_handler.h"
#include "modules/app/issued_boletas.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"
#include "platform/db/pool.h"

namespace pos::httpmodules {

Status BuildReceiptScreen(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(sales, Need<checkout::Reader>(registry, "resolving sale reader"));
  // The config store and sale reader are required, but the database is optional: without it
  // boleta_folio keeps its default.
  handler::ReceiptSettings settings;
  // The boleta's folio as the tax-document hook recorded it when the sale was made.
  if (auto tx = Maybe<db::TxDB>(registry)) settings.boleta_folio = appmodules::IssuedBoletasOf(*tx);
  return registry.Provide(std::make_shared<handler::ReceiptHandler>(cfg, sales, settings));
}

Status ReceiptScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::ReceiptHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
