/*
 * Talks to the Transbank bridge over HTTP with JSON bodies and turns failures into words for the
 * cashier. The public operations go through Send, which makes one request and reports a missing
 * answer as an error; Call adds the status check and the decoding, while Health reads the status
 * itself. Errors keep their cause, and PlainReason and ChargeReason later pick a sentence by that
 * cause, so the way an error is wrapped here decides what is shown. The configuration, base
 * address and timeout are set at construction and only read afterwards.
 */
#include "tbk/client.h"

#include <fmt/format.h>

#include <cstdlib>

#include "base/log.h"
#include "base/text.h"
#include "tbk/codec.h"

namespace pos::tbk {
namespace {

// Applies when the configured timeout is zero or negative.
constexpr std::chrono::seconds kDefaultTimeout{200};
// The bridge's answers are small; a runaway body must not exhaust the till's memory.
constexpr size_t kMaxAnswerBytes = size_t{4} << 20;
// How much of an answer an error message quotes.
constexpr size_t kMaxQuotedRunes = 2048;

std::string_view Quoted(const std::string& body) {
  return text::TruncateRunes(body, kMaxQuotedRunes);
}

// Asked again for each request. Only the exact value "1" turns it on; "true" or "yes" leave it
// off.
bool DebugOn() {
  const char* v = std::getenv("TBK_DEBUG");
  return v != nullptr && std::string_view(v) == "1";
}

// The request paths start with a slash, so "/api//" becomes "/api" to avoid a doubled one. A base
// made only of slashes ends up empty, and New then gives no client.
std::string TrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The error of an answer with status 400 or more.
Error HTTPError(int status, const std::string& body) {
  ErrorResponse parsed;
  // A failed decode may have filled some fields, so they are reset and the raw body is quoted
  // instead.
  if (!Decode(body, parsed)) parsed = ErrorResponse{};
  if (!parsed.error.empty() || !parsed.code.empty()) {
    // Both messages here must start with "transbank-svc: ", because FromTheBridge recognises these
    // errors by that prefix.
    return Error(fmt::format("transbank-svc: {} {} ({}): {}", status, parsed.error, parsed.code,
                             parsed.details));
  }
  return Error(fmt::format("transbank-svc: HTTP {}: {}", status, Quoted(body)));
}

// The cause of an answer that came but could not be read.
const Error& ErrUnreadable() {
  // One shared instance, placed in the cause chain so that the reason methods can find it with Is,
  // whatever the outer message says.
  static const Error e("respuesta ilegible");
  return e;
}

template <class T>
Result<T> DecodeAnswer(const std::string& body) {
  T out{};
  if (auto st = Decode(body, out); !st) {
    // The outer message quotes the body for the log; the inner error carries the ErrUnreadable
    // mark, which keeps a garbled answer apart from a lost connection.
    return Fail(Error(
        fmt::format("decoding tbk response: {} (body={})", st.error().Message(), Quoted(body)),
        Error(st.error().Message(), ErrUnreadable())));
  }
  return out;
}

// Whole seconds are shown as such and the rest in milliseconds: 200000 gives "200 s", 1500 gives
// "1500 ms".
std::string SecondsText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

// The error of an answer with status 400 or more carries the bridge's own words.
bool FromTheBridge(const Error& e) {
  return e.Message().starts_with("transbank-svc: ");
}

// What a cashier reads of the bridge's words.
constexpr size_t kBridgeWordsRunes = 200;

}  // namespace

std::string BridgeWords(std::string_view words) {
  return text::OneLine(words, kBridgeWordsRunes);
}

// Returns null when the service is disabled or has no base address, so holders of the pointer must
// test it before use, as the broker's loop and the authorizer do.
std::shared_ptr<Client> Client::New(const config::TBKConfig& cfg) {
  if (!cfg.enabled) return nullptr;
  std::string base = TrimTrailingSlashes(cfg.base_url);
  if (base.empty()) return nullptr;
  return std::make_shared<Client>(cfg, std::move(base));
}

// A positive timeout is capped at 86400 s, one day: 100000 becomes 86400, while 0 or less takes
// the default of 200 s.
Client::Client(config::TBKConfig cfg, std::string base_url)
    : cfg_(std::move(cfg)),
      base_url_(std::move(base_url)),
      timeout_(cfg_.timeout_seconds > 0 ? std::chrono::milliseconds(std::chrono::seconds(
                                              std::min<int64_t>(cfg_.timeout_seconds, 86400)))
                                        : std::chrono::milliseconds(kDefaultTimeout)) {}

// Any answer that arrives whole is a success here, even with status 400 or more; the callers judge
// the status. An error means that no complete answer was obtained.
Result<Client::Answer> Client::Send(const CancelToken& cancel, Deadline deadline,
                                    const std::string& method, const std::string& path,
                                    const std::string* body) const {
  const bool debug = DebugOn();
  if (debug && body != nullptr) log::Printf("[tbk-client] {} {} body={}", method, path, *body);

  httpclient::Request req;
  req.method = method;
  req.url = base_url_ + path;
  req.timeout = timeout_;
  // A deadline can only shorten the wait: with a timeout of 200 s, a deadline of 30 s gives 30 s,
  // one of 300 s gives 200 s, and zero means none.
  if (deadline.count() > 0 && deadline < req.timeout) req.timeout = deadline;
  req.max_body_bytes = kMaxAnswerBytes;
  req.cancel = &cancel;
  if (body != nullptr) {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = *body;
  } else if (method == "POST") {
    // A POST without content gets an explicit empty body and no Content-Type; a GET leaves the
    // body unset.
    req.body = std::string();
  }
  req.headers.push_back({"Accept", "application/json"});
  if (!cfg_.token.empty()) req.headers.push_back({"X-Auth-Token", cfg_.token});

  auto res = http_.Do(req);
  if (!res) {
    // The bridge did answer, only with too much, so this is marked unreadable and not left to read
    // as a failed connection.
    if (res.error().Is(httpclient::ErrBodyTooLarge())) {
      return Fail(Error("reading tbk response: " + res.error().Message(),
                        Error(res.error().Message(), ErrUnreadable())));
    }
    // The transport error stays attached as the cause; the reason methods need it to tell a
    // timeout, a cancellation and a bad address apart.
    return Fail("calling tbk api", res.error());
  }
  if (debug) log::Printf("[tbk-client] response status={} body={}", res->status, res->body);
  return Answer{res->status, std::move(res->body)};
}

template <class T>
Result<T> Client::Call(const CancelToken& cancel, Deadline deadline, const std::string& method,
                       const std::string& path, const std::string* body,
                       std::string* raw_answer) const {
  auto answer = Send(cancel, deadline, method, path, body);
  if (!answer) return std::unexpected(answer.error());
  // Copied before the status and the decoding are checked, so the caller has the text even when
  // Call fails on them; the authorizer searches it for an authorization code. With no answer at
  // all the string is left untouched.
  if (raw_answer != nullptr) *raw_answer = answer->body;
  if (answer->status >= 400) return Fail(HTTPError(answer->status, answer->body));
  return DecodeAnswer<T>(answer->body);
}

// `deadline` must be the one given to the failed call, since the limit named in the text is worked
// out again by the same rule as in Send. An error that matches no case is told as a failed
// connection.
std::string Client::PlainReason(const Error& e, Deadline deadline) const {
  if (e.Is(httpclient::ErrTimeout())) {
    const Deadline limit = deadline.count() > 0 && deadline < timeout_ ? deadline : timeout_;
    return "el terminal no respondió en " + SecondsText(limit);
  }
  if (e.Is(httpclient::ErrCanceled())) return "la operación se interrumpió antes de la respuesta";
  if (e.Is(ErrUnreadable())) return "la respuesta del servicio Transbank no se pudo leer";
  if (e.Is(httpclient::ErrBadURL())) {
    return "la dirección del servicio Transbank (tbk.base_url en setup.json) no es válida";
  }
  if (FromTheBridge(e)) return BridgeWords(e.Message());
  return "no se pudo conectar con el servicio Transbank";
}

// Takes no deadline and names the full timeout, so it fits charges sent without one, as the
// authorizer does. The fallback speaks of lost communication, not of a failed connection, because
// the request may already have reached the pinpad.
std::string Client::ChargeReason(const Error& e) const {
  if (e.Is(httpclient::ErrTimeout())) return "el pinpad no respondió en " + SecondsText(timeout_);
  if (e.Is(httpclient::ErrCanceled())) return "la espera de la respuesta del pinpad se interrumpió";
  if (e.Is(ErrUnreadable())) return "la respuesta del pinpad no se pudo leer";
  if (e.Is(httpclient::ErrBadURL()) || FromTheBridge(e)) return PlainReason(e);
  return "se perdió la comunicación con el pinpad";
}

HealthCheck Client::Health(const CancelToken& cancel, Deadline deadline) const {
  auto answer = Send(cancel, deadline, "GET", "/health", nullptr);
  if (!answer) return HealthCheck{std::nullopt, answer.error()};
  if (answer->status >= 400) {
    HealthCheck out{std::nullopt, HTTPError(answer->status, answer->body)};
    HealthResponse h;
    // A 503 may still carry a readable health report, so the result then holds both the report and
    // the error. Other error statuses give the error alone.
    if (answer->status == 503 && Decode(answer->body, h)) out.answer = h;
    return out;
  }
  auto h = DecodeAnswer<HealthResponse>(answer->body);
  if (!h) return HealthCheck{std::nullopt, h.error()};
  return HealthCheck{*h, std::nullopt};
}

Result<PollResponse> Client::Poll(const CancelToken& cancel, Deadline deadline) const {
  return Call<PollResponse>(cancel, deadline, "POST", "/poll", nullptr);
}

Result<CloseResponse> Client::LoadKeys(const CancelToken& cancel, Deadline deadline) const {
  return Call<CloseResponse>(cancel, deadline, "POST", "/load-keys", nullptr);
}

Result<SaleResponse> Client::Sale(const CancelToken& cancel, const SaleRequest& request,
                                  Deadline deadline, std::string* raw_answer) const {
  const std::string body = Encode(request);
  // Call gets a pointer to the local body; that holds because the request is finished before this
  // method returns.
  return Call<SaleResponse>(cancel, deadline, "POST", "/sale", &body, raw_answer);
}

Result<SaleResponse> Client::MulticodeSale(const CancelToken& cancel,
                                           const MulticodeSaleRequest& request, Deadline deadline,
                                           std::string* raw_answer) const {
  const std::string body = Encode(request);
  // Answers with the same type as Sale, so the authorizer handles both kinds of charge in one
  // path.
  return Call<SaleResponse>(cancel, deadline, "POST", "/multicode-sale", &body, raw_answer);
}

Result<SaleResponse> Client::LastSale(const CancelToken& cancel, Deadline deadline) const {
  return Call<SaleResponse>(cancel, deadline, "GET", "/last-sale", nullptr);
}

Result<RefundResponse> Client::Refund(const CancelToken& cancel, const RefundRequest& request,
                                      Deadline deadline) const {
  const std::string body = Encode(request);
  return Call<RefundResponse>(cancel, deadline, "POST", "/refund", &body);
}

Result<CloseResponse> Client::Close(const CancelToken& cancel, Deadline deadline) const {
  return Call<CloseResponse>(cancel, deadline, "POST", "/close", nullptr);
}

Result<TotalsResponse> Client::Totals(const CancelToken& cancel, Deadline deadline) const {
  return Call<TotalsResponse>(cancel, deadline, "GET", "/totals", nullptr);
}

Result<std::vector<DetailResponse>> Client::Details(const CancelToken& cancel,
                                                    const DetailsRequest& request,
                                                    Deadline deadline) const {
  const std::string body = Encode(request);
  // The answer is decoded as a list, so a bridge reply that is not a JSON array ends as an
  // unreadable answer.
  return Call<std::vector<DetailResponse>>(cancel, deadline, "POST", "/details", &body);
}

Result<PollResponse> Client::SetNormalMode(const CancelToken& cancel, Deadline deadline) const {
  return Call<PollResponse>(cancel, deadline, "POST", "/set-normal-mode", nullptr);
}

}  // namespace pos::tbk
