/*
 * Wraps a sale in an outbox event whose payload is the JSON text of the record at that moment, so
 * folio and times must be set before the event is built.
 */
#include "service/sale/outbox_event.h"

#include "base/json.h"
#include "domain/json.h"

namespace pos::service {

std::string SaleCompletedPayload(const domain::Sale& sale) {
  return json::Write(domain::ToJSON(sale));
}

domain::OutboxEvent SaleCompletedEvent(const domain::Sale& sale, std::string id, const Time& now) {
  domain::OutboxEvent e;
  e.id = std::move(id);
  e.aggregate_id = sale.id;
  e.event_type = std::string(domain::kEventSaleCompleted);
  e.payload = SaleCompletedPayload(sale);
  e.created_at = now;
  return e;
}

}  // namespace pos::service
