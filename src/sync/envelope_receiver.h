#pragma once
// What the central server's "/sync" route hands each decoded envelope to. Kept free of the
// storage layer so that the screen side depends on this contract only.
#include <string>

#include "base/error.h"
#include "domain/outbox.h"

namespace pos::sync {

struct ReceiveResult {
  std::string sale_id;     // empty for duplicates and for event types that are not stored
  bool duplicate = false;  // already received, or not a sale
};

class EnvelopeReceiver {
 public:
  virtual ~EnvelopeReceiver() = default;
  // The error's text is what the till gets back (422).
  virtual Result<ReceiveResult> Receive(const domain::SyncEnvelope& envelope) = 0;
};

}  // namespace pos::sync
