#include "domain/enums.h"
#include "dte/hook.h"
#include "handler/till/receipt/receipt_handler.h"
#include "modules/http/resolve.h"
#include "modules/http/till_screens.h"
#include "platform/db/pool.h"
#include "repository/sqlite/outbox_repository.h"

namespace pos::httpmodules {

Status BuildReceiptScreen(module::Registry& registry) {
  POS_TRY_ASSIGN(cfg, Need<config::ConfigStore>(registry, "resolving config"));
  POS_TRY_ASSIGN(sales, Need<checkout::Reader>(registry, "resolving sale reader"));
  handler::ReceiptSettings settings;
  // The boleta's folio as the tax-document hook recorded it when the sale was made.
  if (auto tx = Maybe<db::TxDB>(registry)) {
    auto outbox = std::make_shared<sqlite::OutboxRepository>(*tx);
    settings.boleta_folio = [outbox](const std::string& sale_id) -> int64_t {
      auto payload = outbox->LatestPayload(sale_id, std::string(domain::kEventDTEEmitted));
      return payload ? dte::IssuedFolio(*payload) : 0;
    };
  }
  return registry.Provide(std::make_shared<handler::ReceiptHandler>(cfg, sales, settings));
}

Status ReceiptScreenRoutes(server::Router& mux, module::Registry& registry) {
  POS_TRY_ASSIGN(h, registry.Resolve<handler::ReceiptHandler>());
  return h->RegisterRoutes(mux);
}

}  // namespace pos::httpmodules
