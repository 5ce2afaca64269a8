#pragma once
// The till's background push of its outbox to the central server: every interval, up to 50
// pending events, one POST each, oldest first among the events tried least. A status below 400
// marks the event sent (and stamps the sale of a "sale_completed" event); anything else leaves
// it pending for the next batch. A refusal of the event itself (400, 413, 422, ...) is counted
// apart: an event refused that often is set aside and logged once, so one bad event never holds
// back the sales behind it. A failure never reaches a user and never touches a sale.
//
// Thread-safety: Start runs on one thread; batches never overlap. The configuration is read
// through `config` (an immutable published record) at every request, so a changed endpoint or
// key applies from the next request; `cloud.enabled` and the interval are read once, at Start.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "base/cancel.h"
#include "base/error.h"
#include "config/config.h"
#include "domain/outbox.h"
#include "domain/repositories.h"
#include "sync/push_queue.h"

namespace pos::httpclient {
class Client;
}  // namespace pos::httpclient

namespace pos::sync {

inline constexpr int64_t kBatchLimit = 50;
inline constexpr std::chrono::seconds kRequestTimeout{30};

struct CloudSyncerDeps {
  std::shared_ptr<PushQueue> outbox;
  // May be null: no sale is stamped.
  std::shared_ptr<domain::SaleRepository> sales;
  std::function<std::shared_ptr<const config::Config>()> config;
  std::shared_ptr<const httpclient::Client> client;
  // The wait between batches, for tests that cannot wait whole seconds; zero takes
  // `cloud.sync_interval_seconds` (30 s when zero or less).
  std::chrono::milliseconds interval_override{0};
};

// How one request ended: `status` is the server's answer (0 when none came).
struct SendResult {
  Status outcome;
  int status = 0;
};

// Answers that refuse the event itself, as opposed to the link, the key or the server's state.
bool RefusesEvent(int status);

class CloudSyncer {
 public:
  explicit CloudSyncer(CloudSyncerDeps deps);

  // Runs until `run` is cancelled ("Cloud sync disabled" and an immediate return when
  // `cloud.enabled` is off). The first batch runs one interval after the start; ticks that fall
  // due during a batch collapse into one.
  void Start(const CancelToken& run);
  // One batch.
  void SyncBatch(const CancelToken& run);
  // One request for one event.
  SendResult SendEvent(const CancelToken& run, const domain::OutboxEvent& event) const;
  // The envelope's JSON text for an event under the current settings.
  Result<std::string> EnvelopeFor(const domain::OutboxEvent& event,
                                  const config::Config& cfg) const;

  // Raised when Start returns.
  bool Done() const { return done_.load(); }

 private:
  std::chrono::milliseconds Interval(const config::Config& cfg) const;

  CloudSyncerDeps deps_;
  std::atomic<bool> done_{false};
};

}  // namespace pos::sync
