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

// Carried by a failure that may pass by itself (a busy or locked database, a full disk, a failed
// commit): the till is to send the envelope again later, and nothing of it was stored.
const Error& ErrTryLater();
// Carried by the refusal of an event id already stored here for another sale (another till's,
// or another of the same till): that sale was never stored, so it is never answered as
// delivered (409).
const Error& ErrEventTaken();

class EnvelopeReceiver {
 public:
  virtual ~EnvelopeReceiver() = default;
  // The error's text is what the till gets back: 503 when it Is(ErrTryLater()), 409 when it
  // Is(ErrEventTaken()), otherwise the envelope can never be stored as it stands (422).
  virtual Result<ReceiveResult> Receive(const domain::SyncEnvelope& envelope) = 0;
};

}  // namespace pos::sync
