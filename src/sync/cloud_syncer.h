#pragma once
// The till's background push of its outbox to the central server: every interval, up to 50
// pending events, one POST each, oldest first among the events tried least. A status below 400
// marks the event sent and stamps the sale of a "sale_completed" event, in one write; anything
// else leaves it pending. A refusal of the event itself (400, 413, 422, ...) is counted apart, with
// the centre's own reason when its answer gives one: an event refused that often is set aside,
// logged once and offered again only hourly, behind the rest, so one bad event never holds back
// the sales behind it. Any other failure (no answer, a time
// limit, 5xx, a key or route the centre does not take) says the centre cannot take anything now:
// the batch stops there and the wait before the next one doubles, up to a minute (so a till
// sends within a minute of the centre's return, and many tills waiting on one centre do not
// hammer it), until a delivery brings it back to the interval. Nothing is ever dropped; a failure
// never reaches a user and never touches a sale.
//
// Thread-safety: Start runs on one thread; batches never overlap. The configuration is read
// through `config` (an immutable published record) at every request, so a changed endpoint or
// key applies from the next request, and at least every kSettingsCheck while waiting, so a
// changed interval applies to the wait in progress; `cloud.enabled` is read at every tick, so
// the push switched on or off in the console follows from the next tick.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/cancel.h"
#include "base/error.h"
#include "config/config.h"
#include "domain/outbox.h"
#include "sync/push_queue.h"

namespace pos::httpclient {
class Client;
}  // namespace pos::httpclient

namespace pos::sync {

inline constexpr int64_t kBatchLimit = 50;
inline constexpr std::chrono::seconds kRequestTimeout{30};
// The longest wait between batches while the centre keeps failing.
inline constexpr std::chrono::milliseconds kMaxBackoff = std::chrono::seconds(60);
// How often a wait between batches looks for a changed interval.
inline constexpr std::chrono::milliseconds kSettingsCheck = std::chrono::seconds(1);
// How much of the centre's answer is read: enough for its reason for a refusal.
inline constexpr size_t kAnswerReadBytes = 4096;

struct CloudSyncerDeps {
  // Marks each delivery, stamping its sale in the same write.
  std::shared_ptr<PushQueue> outbox;
  std::function<std::shared_ptr<const config::Config>()> config;
  std::shared_ptr<const httpclient::Client> client;
  // The wait between batches, for tests that cannot wait whole seconds; zero takes
  // `cloud.sync_interval_seconds` (30 s when zero or less).
  std::chrono::milliseconds interval_override{0};
};

// One request's body and the till it is sent under (its X-Terminal-ID).
struct OutgoingEnvelope {
  std::string body;
  std::string terminal_id;
};

// How one request ended: `status` is the server's answer (0 when none came); `event_fault`
// when the event itself can never be sent as it stands (a payload that is not JSON).
struct SendResult {
  Status outcome;
  int status = 0;
  bool event_fault = false;
};

// How a batch ended, for the wait before the next one.
enum class BatchOutcome {
  kIdle,        // nothing sent: no events, or only refusals
  kDelivered,   // at least one event delivered
  kRetryLater,  // stopped at a failure that was not the event's fault, nothing delivered
};

// The wait after a batch: the interval after a delivery, twice the last wait (at most
// kMaxBackoff) after kRetryLater, the last wait otherwise.
std::chrono::milliseconds NextWait(BatchOutcome outcome, std::chrono::milliseconds last,
                                   std::chrono::milliseconds interval);

// Answers that refuse the event itself, as opposed to the link, the key or the server's state.
bool RefusesEvent(int status);

class CloudSyncer {
 public:
  explicit CloudSyncer(CloudSyncerDeps deps);

  // Runs until `run` is cancelled; while `cloud.enabled` is off it sends nothing ("Cloud sync
  // disabled", and "Cloud sync started" when it is switched on). The first batch runs one
  // interval after the start; ticks that fall due during a batch collapse into one.
  void Start(const CancelToken& run);
  // One batch.
  BatchOutcome SyncBatch(const CancelToken& run);
  // One request for one event.
  SendResult SendEvent(const CancelToken& run, const domain::OutboxEvent& event) const;
  // The envelope's JSON text for an event under the current settings. A sale goes under the
  // till that wrote it (the terminal the sale names), whatever `terminal.id` says now.
  Result<OutgoingEnvelope> EnvelopeFor(const domain::OutboxEvent& event,
                                       const config::Config& cfg) const;

  // Raised when Start returns.
  bool Done() const { return done_.load(); }

 private:
  std::chrono::milliseconds Interval(const config::Config& cfg) const;
  // Logs the push switched on or off and a new cleartext endpoint against what `on` and
  // `endpoint` last saw, and updates them; true while the push is on.
  bool FollowSwitch(const config::Config& cfg, bool& on, std::string& endpoint) const;
  // Sleeps until `next`, following a changed interval (see Start); true when `run` ended.
  bool SleepUntilTick(const CancelToken& run, std::chrono::steady_clock::time_point& next,
                      std::chrono::milliseconds& interval, std::chrono::milliseconds& wait) const;

  CloudSyncerDeps deps_;
  std::atomic<bool> done_{false};
};

}  // namespace pos::sync
