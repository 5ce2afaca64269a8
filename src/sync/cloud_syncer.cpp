#include "sync/cloud_syncer.h"

#include <fmt/core.h>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "domain/json.h"
#include "platform/httpclient/httpclient.h"
#include "sync/endpoint.h"

namespace pos::sync {

namespace {

using Clock = std::chrono::steady_clock;

// True when `run` was cancelled before `deadline`.
bool SleepUntil(const CancelToken& run, Clock::time_point deadline) {
  for (;;) {
    if (run.Cancelled()) return true;
    auto now = Clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (run.WaitFor(left)) return true;
  }
}

}  // namespace

bool RefusesEvent(int status) {
  if (status < 400 || status >= 500) return false;
  switch (status) {
    case 401:  // key
    case 403:  // access
    case 404:  // receiver switched off, or the endpoint names no receiver
    case 405:  // the endpoint names another route
    case 408:  // timing
    case 429:  // load
      return false;
    default:
      return true;
  }
}

std::chrono::milliseconds NextWait(BatchOutcome outcome, std::chrono::milliseconds last,
                                   std::chrono::milliseconds interval) {
  switch (outcome) {
    case BatchOutcome::kDelivered:
      return interval;
    case BatchOutcome::kRetryLater:
      return std::max(interval, std::min(last * 2, kMaxBackoff));
    case BatchOutcome::kIdle:
      break;
  }
  return last;
}

CloudSyncer::CloudSyncer(CloudSyncerDeps deps) : deps_(std::move(deps)) {}

std::chrono::milliseconds CloudSyncer::Interval(const config::Config& cfg) const {
  if (deps_.interval_override.count() > 0) return deps_.interval_override;
  int64_t seconds = cfg.cloud.sync_interval_seconds > 0 ? cfg.cloud.sync_interval_seconds : 30;
  return std::chrono::seconds(seconds);
}

void CloudSyncer::Start(const CancelToken& run) {
  auto cfg = deps_.config();
  if (!cfg->cloud.enabled) {
    log::Print("Cloud sync disabled");
    done_.store(true);
    return;
  }
  const auto interval = Interval(*cfg);
  log::Printf("Cloud sync started (interval: {})",
              Duration::Milliseconds(interval.count()).String());
  if (IsCleartextRemote(cfg->cloud.endpoint)) {
    log::Printf(
        "Warning: cloud sync endpoint {} is not https: sales and the API key travel in the clear",
        text::Quote(cfg->cloud.endpoint));
  }

  // A fixed-rate ticker: ticks keep their phase, and at most one waits while a batch runs. The
  // period grows while the centre keeps failing and comes back with the first delivery.
  auto wait = interval;
  auto next = Clock::now() + wait;
  while (!SleepUntil(run, next)) {
    const auto last = wait;
    wait = NextWait(SyncBatch(run), wait, interval);
    if (wait > last) {
      log::Printf("Sync: central server unavailable, next attempt in {}",
                  Duration::Milliseconds(wait.count()).String());
    }
    next += wait;
    auto now = Clock::now();
    if (next < now) next += ((now - next) / wait) * wait;
  }
  done_.store(true);
}

BatchOutcome CloudSyncer::SyncBatch(const CancelToken& run) {
  auto events = deps_.outbox->Next(kBatchLimit);
  if (!events) {
    log::Printf("Sync: error loading pending events: {}", events.error().Message());
    return BatchOutcome::kIdle;
  }
  if (events->empty()) return BatchOutcome::kIdle;
  log::Printf("Sync: processing {} events", events->size());
  bool delivered = false;
  for (const auto& e : *events) {
    // An event cut short stays pending as it was, for the next run.
    if (run.Cancelled()) break;
    SendResult sent = SendEvent(run, e);
    if (!sent.outcome) {
      const std::string& why = sent.outcome.error().Message();
      if (run.Cancelled()) break;
      log::Printf("Sync: failed to send event {}: {}", e.id, why);
      if (sent.event_fault || RefusesEvent(sent.status)) {
        auto refusals = deps_.outbox->MarkRefused(e.id, why);
        if (refusals && *refusals == deps_.outbox->SetAsideAfter()) {
          log::Printf("Sync: event {} set aside after {} refusals: {}", e.id, *refusals, why);
        }
        continue;
      }
      // The centre, the link or the settings failed, not the event: the rest would fail alike.
      (void)deps_.outbox->MarkFailed(e.id, why);
      return delivered ? BatchOutcome::kDelivered : BatchOutcome::kRetryLater;
    }
    delivered = true;
    (void)deps_.outbox->MarkSent(e.id);
    if (deps_.sales && e.event_type == "sale_completed" && !e.aggregate_id.empty()) {
      if (auto st = deps_.sales->MarkSynced(e.aggregate_id, Time::Now()); !st) {
        log::Printf("Sync: sent but could not stamp sale {}: {}", e.aggregate_id,
                    st.error().Message());
      }
    }
  }
  return delivered ? BatchOutcome::kDelivered : BatchOutcome::kIdle;
}

Result<std::string> CloudSyncer::EnvelopeFor(const domain::OutboxEvent& event,
                                             const config::Config& cfg) const {
  domain::SyncEnvelope env;
  env.event_id = event.id;
  env.event_type = event.event_type;
  env.sale = event.payload;
  env.company_id = cfg.company.id;
  env.branch_id = cfg.branch.id;
  env.branch_name = cfg.branch.name;
  env.terminal_id = cfg.terminal.id;
  env.terminal_name = cfg.terminal.name;
  env.local_code = cfg.company.local_code;
  env.created_at = event.created_at;
  env.document_type = cfg.dte.tipo_dte;
  auto value = domain::ToJSON(env);
  if (!value) return Fail("marshaling envelope", value.error());
  return json::Write(*value);
}

SendResult CloudSyncer::SendEvent(const CancelToken& run, const domain::OutboxEvent& event) const {
  auto cfg = deps_.config();
  std::string url = SyncEndpoint(cfg->cloud.endpoint);
  if (url.empty()) return {Fail("cloud endpoint not configured")};
  auto body = EnvelopeFor(event, *cfg);
  if (!body) return {std::unexpected(body.error()), 0, true};

  httpclient::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"},
                 {"X-API-Key", text::Trim(cfg->cloud.api_key)},
                 {"X-Terminal-ID", cfg->terminal.id}};
  req.body = std::move(*body);
  req.timeout = kRequestTimeout;
  // The answer is not read: a cap keeps a misbehaving peer from filling memory.
  req.max_body_bytes = size_t{1} << 20;
  req.cancel = &run;
  auto res = deps_.client->Do(req);
  if (!res) {
    if (res.error().Is(httpclient::ErrBadURL())) return {Fail("creating request", res.error())};
    return {Fail("sending request", res.error())};
  }
  if (res->status >= 400) {
    return {Fail(fmt::format("server returned {}", res->status)), res->status};
  }
  return {Ok(), res->status};
}

}  // namespace pos::sync
