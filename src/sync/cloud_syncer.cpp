#include "sync/cloud_syncer.h"

#include <fmt/core.h>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "domain/enums.h"
#include "domain/json.h"
#include "platform/httpclient/failure_words.h"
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

// The centre's reason goes into the log and onto the sync screen: one line of a few hundred
// characters, so a control character or a line break of the peer's writes no line of its own.
constexpr size_t kMaxReasonRunes = 500;

// The centre's own words for a refusal: the `error` of its JSON answer; empty when the answer
// gives none (or did not fit in what is read of it).
std::string CentreReason(const httpclient::Response& res) {
  if (res.body_cut) return {};
  auto answer = json::Parse(res.body);
  if (!answer || !answer->is_object()) return {};
  auto error = answer->find("error");
  if (error == answer->end() || !error->is_string()) return {};
  return text::OneLine(error->get_ref<const std::string&>(), kMaxReasonRunes);
}

// The till that wrote a sale event: the terminal the sale names. Empty for other events and for
// a sale that names none.
std::string SaleTerminal(const domain::OutboxEvent& event, const json::Value& sale) {
  if (event.event_type != domain::kEventSaleCompleted || !sale.is_object()) return {};
  auto id = sale.find("terminal_id");
  if (id == sale.end() || !id->is_string()) return {};
  std::string terminal = text::Trim(id->get_ref<const std::string&>());
  // It becomes a header: a sale naming its till with a control character goes under the
  // settings' (and the centre refuses it by name).
  for (unsigned char c : terminal) {
    if (c < 0x20 || c == 0x7f) return {};
  }
  return terminal;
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

bool CloudSyncer::SleepUntilTick(const CancelToken& run, Clock::time_point& next,
                                 std::chrono::milliseconds& interval,
                                 std::chrono::milliseconds& wait) const {
  for (;;) {
    if (SleepUntil(run, std::min(next, Clock::now() + kSettingsCheck))) return true;
    const auto now_interval = Interval(*deps_.config());
    if (now_interval != interval) {
      log::Printf("Cloud sync interval changed to {}",
                  Duration::Milliseconds(now_interval.count()).String());
      // Outside a backoff the tick moves to one new interval after the tick before it (at
      // once when that has passed); a backoff keeps its wait and meets the new interval after
      // the next delivery.
      if (wait == interval) {
        next += now_interval - wait;
        wait = now_interval;
      }
      interval = now_interval;
    }
    if (Clock::now() >= next) return false;
  }
}

bool CloudSyncer::FollowSwitch(const config::Config& cfg, bool& on, std::string& endpoint) const {
  // Without an address there is nowhere to push: as good as off.
  if (!cfg.cloud.enabled || text::TrimSpace(cfg.cloud.endpoint).empty()) {
    if (on) log::Print("Cloud sync disabled");
    on = false;
    return false;
  }
  if (!on) {
    log::Printf("Cloud sync started (interval: {})",
                Duration::Milliseconds(Interval(cfg).count()).String());
    endpoint.clear();
  }
  on = true;
  if (cfg.cloud.endpoint != endpoint) {
    endpoint = cfg.cloud.endpoint;
    if (IsCleartextRemote(endpoint)) {
      log::Printf(
          "Warning: cloud sync endpoint {} is not https: sales and the API key travel in the "
          "clear",
          text::Quote(endpoint));
    }
  }
  return true;
}

void CloudSyncer::Start(const CancelToken& run) {
  auto cfg = deps_.config();
  bool on = false;
  std::string endpoint;
  if (!cfg->cloud.enabled || text::TrimSpace(cfg->cloud.endpoint).empty()) {
    log::Print("Cloud sync disabled");
  }
  (void)FollowSwitch(*cfg, on, endpoint);
  const auto first_interval = Interval(*cfg);

  // A fixed-rate ticker: ticks keep their phase, and at most one waits while a batch runs. The
  // period grows while the centre keeps failing and comes back with the first delivery.
  auto interval = first_interval;
  auto wait = interval;
  auto next = Clock::now() + wait;
  while (!SleepUntilTick(run, next, interval, wait)) {
    // Switched off in the console: no batch until it is switched on again.
    if (!FollowSwitch(*deps_.config(), on, endpoint)) {
      next += wait;
      continue;
    }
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
    // One write: a sale is never left sent yet "Pendiente". When it fails the event is sent
    // again, and the centre answers it as a duplicate.
    if (auto st = deps_.outbox->MarkDelivered(e, Time::Now()); !st) {
      log::Printf("Sync: sent but could not record the delivery of event {}: {}", e.id,
                  st.error().Message());
    }
  }
  return delivered ? BatchOutcome::kDelivered : BatchOutcome::kIdle;
}

Result<OutgoingEnvelope> CloudSyncer::EnvelopeFor(const domain::OutboxEvent& event,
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
  if (!value) return Fail("el evento no se pudo preparar para el envío", value.error());
  // A sale queued before `terminal.id` changed goes out under the till that wrote it: the
  // centre takes a sale only from the till it names. Its name then is the sale's own too.
  const std::string writer = SaleTerminal(event, (*value)["sale"]);
  if (!writer.empty() && writer != env.terminal_id) {
    const json::Value& sale = (*value)["sale"];
    auto name = sale.find("terminal_name");
    (*value)["terminal_id"] = writer;
    (*value)["terminal_name"] =
        name != sale.end() && name->is_string() ? name->get<std::string>() : std::string();
    env.terminal_id = writer;
  }
  return OutgoingEnvelope{json::Write(*value), env.terminal_id};
}

SendResult CloudSyncer::SendEvent(const CancelToken& run, const domain::OutboxEvent& event) const {
  auto cfg = deps_.config();
  std::string url = SyncEndpoint(cfg->cloud.endpoint);
  if (url.empty()) return {Fail("no hay servidor central configurado (cloud.endpoint)")};
  auto body = EnvelopeFor(event, *cfg);
  if (!body) return {std::unexpected(body.error()), 0, true};

  httpclient::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"},
                 {"X-API-Key", text::Trim(cfg->cloud.api_key)},
                 {"X-Terminal-ID", body->terminal_id}};
  req.body = std::move(body->body);
  req.timeout = kRequestTimeout;
  // Only the start of the answer is read, for a refusal's reason: a misbehaving peer cannot
  // fill memory, and an answer past it is still an answer.
  req.max_body_bytes = kAnswerReadBytes;
  req.cut_at_cap = true;
  req.cancel = &run;
  auto res = deps_.client->Do(req);
  if (!res) {
    // The sync screen shows what is stored with the event; the client's own text is logged.
    if (!res.error().Is(httpclient::ErrCanceled())) {
      log::Printf("Sync: sending event {}: {}", event.id, res.error().Message());
    }
    return {Fail(Error(httpclient::FailureWords(res.error()), res.error()))};
  }
  if (res->status >= 400) {
    std::string why = httpclient::StatusWords(res->status);
    if (RefusesEvent(res->status)) {
      if (std::string reason = CentreReason(*res); !reason.empty()) why += ": " + reason;
    }
    return {Fail(why), res->status};
  }
  return {Ok(), res->status};
}

}  // namespace pos::sync
