#pragma once
// The payment terminals the till can use, one entry per terminal kind. Each terminal module
// files its kind at start-up (the authorizer that charges it during checkout and, where the
// device offers them, a readiness check, a way to stop a running charge and a stream of the
// device's progress messages); the payment processor and the payment-progress screens read it.
// Filled on the start-up thread, read by every request thread afterwards.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/checkout/cancel.h"
#include "core/checkout/ports.h"
#include "domain/enums.h"

namespace pos::terminal {

// One progress message of a device, as the screen receives it.
struct Event {
  std::string name;  // the server-sent event's name
  std::string data;  // one line of JSON
};

// One watcher's subscription; destroying it ends the subscription.
class EventStream {
 public:
  enum class Receive { kEvent, kClosed, kTimeout };
  virtual ~EventStream() = default;
  // The most recent message before this subscription, if any.
  virtual std::optional<Event> Last() = 0;
  // Waits up to `wait` for the next message.
  virtual Receive Next(Event& out, std::chrono::milliseconds wait) = 0;
};

// Whether the device can take a payment now; `error` is the cashier's text when not.
struct Health {
  bool ok = false;
  std::string error;
};

struct Kind {
  domain::PaymentTerminal kind;
  std::shared_ptr<checkout::PaymentAuthorizer> authorizer;
  // Absent: the kind is ready whenever it is registered.
  std::function<Health(const checkout::CancelToken&, std::chrono::milliseconds deadline)> health;
  // Absent: a running charge cannot be stopped from the screen.
  std::function<Status(const checkout::CancelToken&, std::chrono::milliseconds deadline)> cancel;
  // Absent: the device sends no progress messages.
  std::function<std::unique_ptr<EventStream>()> events;
};

class Registry {
 public:
  // A second entry of the same kind, or one without a kind, fails.
  Status Add(Kind kind);
  // The entry of `kind`, or none.
  std::optional<Kind> Find(const domain::PaymentTerminal& kind) const;
  // Every entry, ordered by kind.
  std::vector<Kind> Kinds() const;
  // The authorizers of every entry that has one, in registration order.
  std::vector<std::shared_ptr<checkout::PaymentAuthorizer>> Authorizers() const;

 private:
  mutable std::mutex mu_;
  std::vector<Kind> kinds_;  // registration order
};

}  // namespace pos::terminal
