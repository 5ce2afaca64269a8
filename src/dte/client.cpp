/*
 * Carries requests to the tax-document service over HTTP and turns what comes back into an answer,
 * an error or both. The public calls go through Do, which makes the exchange, checks the HTTP
 * status and decodes the body. Emitir and Reenviar then hand the outcome to Judge, which also
 * looks at what the answer says of itself; Ping returns the answer as decoded.
 */
#include "dte/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/log.h"
#include "base/text.h"
#include "dte/codec.h"
#include "dte/text_cut.h"

namespace pos::dte {
namespace {

constexpr std::chrono::seconds kDefaultTimeout{15};
// A day: a larger setting is a typing error, and the checkout waits for this call.
constexpr int64_t kLongestTimeoutSeconds = 86400;

// Only the exact value "1" turns logging on; "true" or "01" leaves it off.
bool DebugOn() {
  const char* v = std::getenv("DTE_DEBUG");
  return v != nullptr && std::string_view(v) == "1";
}

// With 0 or -5 the limit is 15 s, with 20 it is 20 s, and 100000 is cut to 86400 s. Cutting before
// the conversion also keeps a huge setting from overflowing when seconds become milliseconds.
std::chrono::milliseconds TimeoutOf(int64_t seconds) {
  if (seconds <= 0) return kDefaultTimeout;
  return std::chrono::seconds(std::min(seconds, kLongestTimeoutSeconds));
}

}  // namespace

std::string Client::BaseURLOf(std::string_view base_url) {
  // White space goes first, so that a "/" followed by a blank is still found at the end. The paths
  // appended later begin with "/" themselves.
  base_url = text::TrimSpace(base_url);
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url);
}

std::shared_ptr<Client> Client::New(const config::DTEConfig& cfg) {
  if (!cfg.enabled) return nullptr;
  std::string base = BaseURLOf(cfg.base_url);
  if (base.empty()) return nullptr;
  return std::make_shared<Client>(std::move(base), cfg.token, TimeoutOf(cfg.timeout_seconds));
}

Client::Client(std::string base_url, std::string token, std::chrono::milliseconds timeout)
    : base_url_(std::move(base_url)), token_(std::move(token)), timeout_(timeout) {}

std::string Client::Masked(std::string text) const {
  if (token_.empty()) return text;
  return text::ReplaceAll(text, token_, "***");
}

template <class T>
Status Client::Do(const checkout::CancelToken& cancel, const std::string& method,
                  const std::string& path, const std::string* body, T* out) const {
  const bool debug = DebugOn();
  if (debug && body != nullptr) {
    log::Printf("[dte-client] {} {} body={}", method, path, Masked(*body));
  }

  httpclient::Request req;
  req.method = method;
  req.url = base_url_ + path;
  req.timeout = timeout_;
  req.max_body_bytes = kMaxAnswerBytes;
  // Only a pointer is kept; the caller's token outlives the request, which ends with this call.
  req.cancel = &cancel;
  if (body != nullptr) {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = *body;
  }
  req.headers.push_back({"Accept", "application/json"});
  if (!token_.empty()) req.headers.push_back({"X-API-Token", token_});

  auto res = http_.Do(req);
  if (!res) {
    const Error& cause = res.error();
    const char* step = "calling dte api";
    if (cause.Is(httpclient::ErrBadURL())) step = "building dte request";
    if (cause.Is(httpclient::ErrBodyTooLarge())) step = "reading dte response";
    return Fail(Error(Masked(fmt::format("{}: {}", step, cause.Message())), cause));
  }

  // These two statuses have fixed texts and must be tested before the general one below, which
  // would match them too and quote the body instead.
  if (res->status == 401) return Fail("dte api: unauthorized (token inválido)");
  if (res->status == 503) {
    return Fail("dte api: server arriba pero configuración incompleta (CAF/cert)");
  }
  if (res->status >= 400) {
    return Fail(Masked(
        fmt::format("dte api: HTTP {}: {}", res->status, CutText(res->body, kMaxQuotedBody))));
  }
  if (debug) {
    log::Printf("[dte-client] response status={} body={}", res->status, Masked(res->body));
  }
  if (out == nullptr) return Ok();
  // Decoding writes straight into `out`, so after a failure it may be partly filled and must not
  // be used.
  if (auto st = Decode(res->body, *out); !st) {
    return Fail(Error(Masked(fmt::format("decoding dte response: {} (body={})",
                                         st.error().Message(), CutText(res->body, kMaxQuotedBody))),
                      st.error()));
  }
  return Ok();
}

template <class T>
Outcome<T> Client::Judge(Status exchange, T answer) const {
  // A failed exchange drops the answer, which may be half filled, and keeps only the error.
  if (!exchange) return Outcome<T>{std::nullopt, exchange.error()};
  Outcome<T> out{std::move(answer), std::nullopt};
  if (!out.answer->ok && !out.answer->error.empty()) {
    out.error =
        Error(Masked("dte api: " + std::string(CutText(out.answer->error, kMaxQuotedBody))));
  }
  return out;
}

Result<PingResponse> Client::Ping(const checkout::CancelToken& cancel) const {
  PingResponse answer;
  if (auto st = Do(cancel, "GET", "/api/pos/ping", nullptr, &answer); !st) {
    return std::unexpected(st.error());
  }
  return answer;
}

Outcome<EmitirResponse> Client::Emitir(const checkout::CancelToken& cancel,
                                       const EmitirRequest& request) const {
  const std::string body = Encode(request);
  EmitirResponse answer;
  // The exchange stands in its own statement because `answer` must be filled before it is moved.
  // Inside the call to Judge, the order in which arguments are evaluated would not guarantee that.
  Status st = Do(cancel, "POST", "/api/pos/boleta", &body, &answer);
  return Judge(std::move(st), std::move(answer));
}

Outcome<ReenviarResponse> Client::Reenviar(const checkout::CancelToken& cancel,
                                           const ReenviarRequest& request) const {
  const std::string body = Encode(request);
  ReenviarResponse answer;
  Status st = Do(cancel, "POST", "/api/pos/reenviar", &body, &answer);
  return Judge(std::move(st), std::move(answer));
}

}  // namespace pos::dte
