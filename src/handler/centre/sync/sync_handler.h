#pragma once
// The central server's "/sync": the HTTP side of taking in one envelope from a till. Only POST
// is served; the receiver must be switched on (`cloud.enabled`) and the request must carry this
// server's `cloud.api_key` in X-API-Key (compared in constant time; a blank key refuses all).
// The body is exactly one JSON envelope within 2 MiB (blanks may follow it, nothing else); an
// envelope naming another
// terminal than its X-Terminal-ID, or naming one without the header, is refused. Answers are JSON:
// 405, 404, 401, 400, 409 (an event id already stored for another sale), 422 (this envelope can
// never be stored), 503 with Retry-After (a storage failure that may pass: the till sends it again
// later), 200.
//
// The route needs no session: the key is its only guard. Refused keys are logged at most once
// a minute per peer address, so a misconfigured till cannot flood the log.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "config/config.h"
#include "server/http.h"
#include "server/router.h"
#include "sync/envelope_receiver.h"
#include "sync/refusal_log.h"

namespace pos::handler {

// Bytes of a body the envelope must end within.
inline constexpr size_t kSyncEnvelopeLimit = size_t{2} << 20;
// What the route accepts at all: past the window the decoder sees a cut value and answers 400;
// past this the server itself answers 413.
inline constexpr size_t kSyncBodyLimit = size_t{2} * kSyncEnvelopeLimit;
// What a 503 asks the till to wait, in seconds.
inline constexpr int kSyncRetryAfterSeconds = 30;

class SyncHandler {
 public:
  using ConfigSource = std::function<std::shared_ptr<const config::Config>()>;
  SyncHandler(ConfigSource config, std::shared_ptr<sync::EnvelopeReceiver> receiver);

  // "/sync", every method.
  Status RegisterRoutes(server::Router& mux);
  void Receive(const server::Request& r, server::Response& w);

 private:
  // True when a refusal from this address may be logged now.
  bool ShouldLogRefusal(const std::string& address);

  ConfigSource config_;
  std::shared_ptr<sync::EnvelopeReceiver> receiver_;
  std::mutex log_mu_;  // guards last_refusal_logged_
  std::map<std::string, std::chrono::steady_clock::time_point> last_refusal_logged_;
  sync::RefusalLog mismatches_;
};

}  // namespace pos::handler
