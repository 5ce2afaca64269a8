#pragma once
// Fans the bridge's progress events out to every watching screen over one upstream stream.
// The stream runs on a thread of its own while at least one subscription exists; the last
// event is kept for the life of the process so a new watcher sees the latest progress at once.
// A slow subscriber loses events (each holds at most 16) rather than slowing the others.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/cancel.h"
#include "tbk/client.h"
#include "tbk/records.h"

namespace pos::tbk {

// A bounded queue of events that the broker closes on unsubscribe.
class EventChannel {
 public:
  static constexpr size_t kCapacity = 16;
  enum class Receive { kEvent, kTimeout, kClosed };

  // Waits up to `timeout` for the next event; queued events are still handed out after the
  // channel closed, then kClosed.
  Receive Next(IntermediateEvent& out, std::chrono::milliseconds timeout);
  bool Closed() const;

  // The broker's side: false when the channel is full or closed (never waits).
  bool Offer(const IntermediateEvent& e);
  void Close();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<IntermediateEvent> queue_;
  bool closed_ = false;
};

struct Subscription {
  std::shared_ptr<EventChannel> events;
  // Removes and closes the channel; safe to call more than once, and after the broker is gone.
  std::function<void()> unsubscribe;
};

class Broker {
 public:
  struct Options {
    // The wait after a clean end of the upstream stream; after failures it doubles while
    // below 30 times this (1, 2, 4, 8, 16, 32, 32, ... seconds by default).
    std::chrono::milliseconds first_wait{1000};
  };

  explicit Broker(std::shared_ptr<const Client> client);
  Broker(std::shared_ptr<const Client> client, Options options);
  // Stops every upstream loop and waits for their threads.
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Upstream loops started from now on also end when `parent` is cancelled (it must outlive
  // the broker). Starts nothing.
  void Start(const CancelToken& parent);
  Subscription Subscribe();
  std::optional<IntermediateEvent> Last() const;
  // Cancels the running upstream loop, if any; subscriptions stay open.
  void Stop();

  // The subscriptions currently open (for the screens' diagnostics and tests).
  size_t Subscribers() const;
  // True while an upstream loop is meant to run.
  bool Running() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Without a broker: a channel already closed and an unsubscribe that does nothing.
Subscription Subscribe(Broker* broker);
std::optional<IntermediateEvent> Last(const Broker* broker);

}  // namespace pos::tbk
