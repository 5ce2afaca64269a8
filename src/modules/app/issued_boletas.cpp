/*
 * Returns a lookup from sale id to folio that owns its outbox repository, so it can outlive this
 * call; 0 means no payload was obtained.
 */
#include "modules/app/issued_boletas.h"

#include <memory>

#include "domain/enums.h"
#include "dte/hook.h"
#include "repository/sqlite/outbox_repository.h"

namespace pos::appmodules {

checkout::IssuedBoletaFolio IssuedBoletasOf(const db::TxDB& tx) {
  auto outbox = std::make_shared<sqlite::OutboxRepository>(tx);
  return [outbox](const std::string& sale_id) -> int64_t {
    auto payload = outbox->LatestPayload(sale_id, std::string(domain::kEventDTEEmitted));
    return payload ? dte::IssuedFolio(*payload) : 0;
  };
}

}  // namespace pos::appmodules
