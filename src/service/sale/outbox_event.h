#pragma once
// The "sale_completed" event: the whole stored sale as JSON, which the cloud syncer sends
// unchanged to the central server. It is written in the same transaction as the sale, so a
// stored sale always has its event and an event never names a sale that was not stored.
#include <string>

#include "base/time.h"
#include "domain/outbox.h"
#include "domain/sales.h"

namespace pos::service {

// The payload: the sale record with its lines, add-on rows, payments and applied promotions,
// members in the record's order (empty lists as null, the sync time left out).
std::string SaleCompletedPayload(const domain::Sale& sale);

// A pending event with identifier `id`, the sale as aggregate, created at `now`.
domain::OutboxEvent SaleCompletedEvent(const domain::Sale& sale, std::string id, const Time& now);

}  // namespace pos::service
