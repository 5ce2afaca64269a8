#pragma once
// Messages waiting to be handed to another system, and the envelope a till sends to the
// central server for each of them.
#include <cstdint>
#include <optional>
#include <string>

#include "base/time.h"
#include "domain/enums.h"

namespace pos::domain {

struct OutboxEvent {
  std::string id;
  std::string aggregate_id;  // the sale
  std::string event_type;
  std::string payload;  // JSON text written by the producer
  Time created_at;
  std::optional<Time> sent_at;  // absent while pending
  int64_t retries = 0;
  std::string last_error;
};

struct SyncEnvelope {
  std::string event_id;
  std::string event_type;
  // Raw JSON text, embedded as a JSON value (not as a string); empty writes null.
  std::string sale;
  std::string company_id;
  std::string branch_id;
  std::string branch_name;
  std::string terminal_id;
  std::string terminal_name;
  std::string local_code;
  Time created_at;
  // The tax document type of the till's folio range (its `dte.tipo_dte`); 0 from tills that do
  // not say. A folio is one document only within its type.
  int64_t document_type = 0;
};

// Where the till's push stands, for the screens: events still to deliver, events the centre
// refused so often that they are offered only hourly, the oldest undelivered sale and the
// error of the latest failed attempt (empty when none is pending).
struct OutboxSummary {
  int64_t pending = 0;
  int64_t set_aside = 0;
  std::optional<Time> oldest_pending_sale;
  std::string last_error;
};

}  // namespace pos::domain
