#include "handler/centre/sync/sync_handler.h"

#include <fmt/format.h>

#include <algorithm>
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

// The first bytes of the body, up to the envelope window and one byte past it (to tell a body
// cut at the window), from memory or its upload file.
Result<std::string> BodyWindow(const server::Request& r) {
  if (r.body_file.empty()) return r.body.substr(0, kSyncEnvelopeLimit + 1);
  std::ifstream in(r.body_file, std::ios::binary);
  if (!in) return Fail("no se pudo leer el cuerpo");
  std::string out(kSyncEnvelopeLimit + 1, '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

// The body as one JSON document: a till sends one envelope and nothing after it, so text
// behind the value is refused, as is a body past the envelope limit (what lies past the window
// is never read).
Result<json::Value> DecodeEnvelope(std::string window) {
  const bool cut = window.size() > kSyncEnvelopeLimit;
  window.resize(std::min(window.size(), kSyncEnvelopeLimit));
  auto v = cut ? json::ParseFirst(window) : json::Parse(window);
  if (!v && cut && !v.error().Is(json::ErrTooDeep())) {
    return Fail(fmt::format("el sobre no termina dentro de los {} MiB permitidos ({})",
                            kSyncEnvelopeLimit >> 20, v.error().Message()));
  }
  if (!v) return std::unexpected(v.error());
  if (cut) {
    return Fail(
        fmt::format("el cuerpo pasa de los {} MiB permitidos: sobra texto después del sobre",
                    kSyncEnvelopeLimit >> 20));
  }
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
  auto value = DecodeEnvelope(std::move(*window));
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
                     "[sync] error recibiendo evento " + text::Quote(env->event_id) + ": " + why);
    return Answer(w, 422, why);
  }
  Result<sync::ReceiveResult> got = receiver_->Receive(*env);
  if (!got) {
    // The receiver logs its refusals; a storage failure is logged once a minute at most.
    if (got.error().Is(sync::ErrTryLater())) {
      if (ShouldLogRefusal("\x1fstorage")) {
        log::Printf("[sync] no se pudo guardar el evento {}, la caja reintentará: {}",
                    text::Quote(env->event_id), got.error().Message());
      }
      w.Set("Retry-After", std::to_string(kSyncRetryAfterSeconds));
      return Answer(w, 503, got.error().Message());
    }
    if (got.error().Is(sync::ErrEventTaken())) return Answer(w, 409, got.error().Message());
    return Answer(w, 422, got.error().Message());
  }
  view::Model body = view::Model::object();
  body["ok"] = true;
  body["sale_id"] = got->sale_id;
  body["duplicate"] = got->duplicate;
  view::WriteJSON(w, 200, body);
}

}  // namespace pos::handler
