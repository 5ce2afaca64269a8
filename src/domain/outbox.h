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
};

}  // namespace pos::domain
