#include "handler/centre/sync/sync_handler.h"

#include <fstream>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "crypto/crypto.h"
#include "domain/json.h"
#include "handler/common/view/view.h"

namespace pos::handler {

namespace {

constexpr auto kRefusalLogEvery = std::chrono::minutes(1);
constexpr size_t kRefusalLogPeers = 1024;

void Answer(server::Response& w, int status, std::string_view error) {
  view::Model body = view::Model::object();
  body["ok"] = false;
  body["error"] = error;
  view::WriteJSON(w, status, body);
}

// The address without its port ("10.0.0.7:51234" -> "10.0.0.7", "[::1]:80" -> "[::1]").
std::string PeerAddress(const std::string& remote) {
  size_t colon = remote.rfind(':');
  if (colon == std::string::npos || remote.find(']', colon) != std::string::npos) return remote;
  return remote.substr(0, colon);
}

// The first bytes of the body, up to the envelope window, from memory or its upload file.
Result<std::string> BodyWindow(const server::Request& r) {
  if (r.body_file.empty()) return r.body.substr(0, kSyncEnvelopeLimit);
  std::ifstream in(r.body_file, std::ios::binary);
  if (!in) return Fail("no se pudo leer el cuerpo");
  std::string out(kSyncEnvelopeLimit, '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

// The parser's message without its library tag and without the echo of what it last read,
// which could send megabytes of the peer's own bytes back.
std::string DecoderMessage(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (size_t end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  if (size_t echo = what.find("; last read:"); echo != std::string_view::npos) {
    what = what.substr(0, echo);
  }
  return std::string(what);
}

// One JSON value from the front of `text`; what follows it is not looked at.
Result<json::Value> DecodeFirstValue(const std::string& text) {
  auto v = json::ParseFirst(text);
  if (!v) return Fail(DecoderMessage(v.error().Message()));
  if (!v->is_object()) return Fail("se esperaba un objeto JSON");
  return v;
}

}  // namespace

SyncHandler::SyncHandler(ConfigSource config, std::shared_ptr<sync::EnvelopeReceiver> receiver)
    : config_(std::move(config)), receiver_(std::move(receiver)) {}

Status SyncHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleUploads(
      "/sync", [this](const server::Request& r, server::Response& w) { Receive(r, w); },
      kSyncBodyLimit);
}

bool SyncHandler::ShouldLogRefusal(const std::string& address) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(log_mu_);
  if (last_refusal_logged_.size() >= kRefusalLogPeers) {
    std::erase_if(last_refusal_logged_,
                  [&](const auto& e) { return now - e.second >= kRefusalLogEvery; });
  }
  auto it = last_refusal_logged_.find(address);
  if (it != last_refusal_logged_.end() && now - it->second < kRefusalLogEvery) return false;
  // A flood from more peers than the table holds stays unlogged until entries age out.
  if (it == last_refusal_logged_.end() && last_refusal_logged_.size() >= kRefusalLogPeers) {
    return false;
  }
  last_refusal_logged_[address] = now;
  return true;
}

void SyncHandler::Receive(const server::Request& r, server::Response& w) {
  if (r.method != "POST") {
    w.Set("Allow", "POST");
    return Answer(w, 405, "método no permitido");
  }
  auto cfg = config_();
  if (!cfg->cloud.enabled) return Answer(w, 404, "sincronización no habilitada");
  // Trimmed as every other reader of the key does, so a hand-edited blank cannot lock tills out.
  const std::string key = text::Trim(cfg->cloud.api_key);
  if (key.empty() || !crypto::ConstantTimeEqual(r.Header("X-API-Key"), key)) {
    std::string peer = PeerAddress(r.remote_addr);
    if (ShouldLogRefusal(peer)) {
      log::Printf("[sync] clave API rechazada desde {}", peer);
    }
    return Answer(w, 401, "no autorizado");
  }

  auto window = BodyWindow(r);
  if (!window) return Answer(w, 400, "payload inválido: " + window.error().Message());
  auto value = DecodeFirstValue(*window);
  if (!value) return Answer(w, 400, "payload inválido: " + value.error().Message());
  auto env = domain::SyncEnvelopeFromJSON(*value);
  if (!env) return Answer(w, 400, "payload inválido: " + env.error().Message());

  // A till speaks for itself only: its header and its envelope must name the same terminal (the
  // receiver refuses a sale whose envelope names none).
  if (const std::string claimed = r.Header("X-Terminal-ID");
      !env->terminal_id.empty() && env->terminal_id != claimed) {
    const std::string why =
        claimed.empty() ? "X-Terminal-ID requerido" : "terminal_id no coincide con X-Terminal-ID";
    mismatches_.Once(claimed + "\x1f" + env->event_id,
                     "[sync] error recibiendo evento " + env->event_id + ": " + why);
    return Answer(w, 422, why);
  }
  Result<sync::ReceiveResult> got = receiver_->Receive(*env);
  if (!got) {
    // The receiver logs its refusals; a storage failure is logged once a minute at most.
    if (got.error().Is(sync::ErrTryLater())) {
      if (ShouldLogRefusal("\x1fstorage")) {
        log::Printf("[sync] no se pudo guardar el evento {}, la caja reintentará: {}",
                    env->event_id, got.error().Message());
      }
      w.Set("Retry-After", std::to_string(kSyncRetryAfterSeconds));
      return Answer(w, 503, got.error().Message());
    }
    return Answer(w, 422, got.error().Message());
  }
  view::Model body = view::Model::object();
  body["ok"] = true;
  body["sale_id"] = got->sale_id;
  body["duplicate"] = got->duplicate;
  view::WriteJSON(w, 200, body);
}

}  // namespace pos::handler
