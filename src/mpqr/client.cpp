/*
 * Speaks to the provider's orders and point-of-sale endpoints over HTTP and turns its JSON into
 * plain structs. Requests pass through DoJSON, which adds the credentials and the time limit and
 * makes any status outside 2xx an error. CreateQROrder first settles which point of sale to
 * charge, by setting or by lookup, then posts the order and records it as pending. The decoders
 * are lenient: an absent or oddly typed member becomes empty text, and OrderStatus reduces the
 * provider's words to the few final states the wait acts on.
 */
#include "mpqr/client.h"

#include <fmt/format.h>

#include "base/id.h"
#include "base/json.h"
#include "base/json_errors.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "mpago/client.h"
#include "mpqr/order_time.h"

namespace pos::mpqr {
namespace {

using json::Value;

// The provider's answers are small; a runaway one must not exhaust the till's memory.
constexpr size_t kMaxAnswerBytes = size_t{4} << 20;
// How much of an answer an error message or a log line quotes.
constexpr size_t kMaxQuotedRunes = 2048;
// Applied to whatever reference the caller gives; a generated one, \"mpqr-ref-\" and 16 digits,
// has 25 characters and fits.
constexpr size_t kMaxReferenceRunes = 64;

std::string Quote(std::string_view s) {
  // Bytes are made valid UTF-8 before the cut, so that counting runes works on whole characters.
  return std::string(text::TruncateRunes(text::ToValidUTF8(text::TrimSpace(s)), kMaxQuotedRunes));
}

// A number gives empty text here, just like an absent member; members that may be either go
// through Raw instead.
std::string Str(const Value& v, std::string_view key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Any JSON member as its raw text (empty when absent).
std::string Raw(const Value& v, std::string_view key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it == v.end() ? std::string() : json::Write(*it);
}

// A member written as text prints plain, like its number would.
std::string Plain(const std::string& raw) {
  // Both 123 and \"123\" come out as 123. Text that does not parse as a JSON string is returned as
  // it came.
  if (raw.size() >= 2 && raw.front() == '"') {
    if (auto v = json::Parse(raw); v && v->is_string()) return v->get<std::string>();
  }
  return raw;
}

std::vector<Payment> Payments(const Value& list) {
  std::vector<Payment> out;
  if (!list.is_array()) return out;
  for (const Value& p : list) {
    if (!p.is_object()) continue;
    // The id stays raw JSON, so a textual id keeps its quotes.
    out.push_back({Raw(p, "id"), Str(p, "status"), Str(p, "status_detail")});
  }
  return out;
}

// Fails only when the answer is not JSON or not an object. Missing members stay empty, so a caller
// that needs the id must check it.
Result<Order> DecodeOrder(const std::string& raw) {
  auto v = json::Parse(raw);
  if (!v) return std::unexpected(v.error());
  if (!v->is_object()) return Fail(json::Unexpected(json::Kind::kObject, "", *v));
  Order o;
  o.id = Str(*v, "id");
  o.type = Str(*v, "type");
  o.state = Str(*v, "state");
  o.description = Str(*v, "description");
  o.external_reference = Str(*v, "external_reference");
  if (auto tr = v->find("type_response"); tr != v->end()) {
    o.qr_data = Str(*tr, "qr_data");
    o.emv = Str(*tr, "emv");
  }
  // The type is checked before looking inside, since a null or a list has no members to find.
  if (auto tx = v->find("transactions"); tx != v->end() && tx->is_object()) {
    if (auto p = tx->find("payments"); p != tx->end()) o.transaction_payments = Payments(*p);
  }
  if (auto p = v->find("payments"); p != v->end()) o.payments = Payments(*p);
  return o;
}

// The values are positional and must follow the member order of POS. Anything but an object gives
// a POS with all members empty, not an error.
POS DecodePOS(const Value& v) {
  return {Raw(v, "id"),      Str(v, "external_id"), Raw(v, "store_id"),         Str(v, "name"),
          Str(v, "site_id"), Raw(v, "category"),    Str(v, "external_store_id")};
}

// Empty means not final, which keeps the wait polling; an unknown word therefore never ends it.
std::string StatusOfText(std::string_view raw, bool as_order) {
  const std::string s = text::AsciiLower(text::TrimSpace(raw));
  if (s == "paid" || s == "approved" || s == "processed") return "aprobado";
  // \"completed\" means paid only as an order's state; on a single payment it decides nothing.
  if (s == "completed") return as_order ? "aprobado" : "";
  if (s == "expired") return "expirado";
  if (s == "canceled" || s == "cancelled") return "cancelado";
  return {};
}

}  // namespace

std::string NewAttemptID() {
  unsigned char b[8];
  RandomBytes(b, sizeof b);
  std::string id;
  // Two digits per byte, zero padded: 0x0a gives \"0a\", which keeps the length at 16.
  for (unsigned char c : b) id += fmt::format("{:02x}", c);
  return id;
}

std::string RandomKey(std::string_view prefix) {
  return std::string(prefix) + "-" + NewAttemptID();
}

// The order's own state wins when it is recognised. Otherwise the first payment with a recognised
// status decides, those under transactions before the top-level ones: an unrecognised state with
// an \"approved\" payment gives \"aprobado\".
std::string OrderStatus(const Order& order) {
  if (auto s = StatusOfText(order.state, true); !s.empty()) return s;
  for (const auto* list : {&order.transaction_payments, &order.payments}) {
    for (const Payment& p : *list) {
      if (auto s = StatusOfText(p.status, false); !s.empty()) return s;
    }
  }
  return {};
}

Client::Client(config::MPQRConfig cfg, std::shared_ptr<StateStore> store, Timing timing)
    : cfg_(std::move(cfg)), store_(std::move(store)), timing_(timing) {
  // A zero interval would make the wait poll without a pause, so zero and negative timings fall
  // back to the defaults.
  if (timing_.poll_interval.count() <= 0) timing_.poll_interval = Timing{}.poll_interval;
  if (timing_.request_timeout.count() <= 0) timing_.request_timeout = Timing{}.request_timeout;
}

// Trailing slashes go because the paths appended to it begin with one.
std::string Client::BaseURL() const {
  std::string base = text::Trim(cfg_.api_base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base.empty() ? std::string(mpago::kDefaultAPIBaseURL) : base;
}

std::string Client::OrderMode() const {
  std::string mode = text::AsciiLower(text::TrimSpace(cfg_.qr_mode));
  return mode.empty() ? "static" : mode;
}

std::chrono::nanoseconds Client::OrderTimeout() const {
  return OrderTime(cfg_.order_expiration);
}

// `body` may be null and an empty key sends no key header. A positive `limit` can only shorten the
// usual request timeout, never extend it.
Result<Client::Answer> Client::DoJSON(const CancelToken& cancel, const std::string& method,
                                      const std::string& path, const std::string* body,
                                      const std::string& idempotency_key,
                                      std::chrono::nanoseconds limit) const {
  httpclient::Request req;
  req.method = method;
  req.url = BaseURL() + path;
  req.timeout = timing_.request_timeout;
  if (limit.count() > 0) {
    // Rounded up, so that a remainder below one millisecond becomes 1 ms and not 0.
    req.timeout = std::min(req.timeout, std::chrono::ceil<std::chrono::milliseconds>(limit));
  }
  req.max_body_bytes = kMaxAnswerBytes;
  req.cancel = &cancel;
  req.headers.push_back({"Authorization", "Bearer " + cfg_.access_token});
  req.headers.push_back({"Content-Type", "application/json"});
  if (!idempotency_key.empty()) req.headers.push_back({"X-Idempotency-Key", idempotency_key});
  if (body != nullptr) {
    req.body = *body;
  } else if (method == "POST") {
    // A POST without content, such as the cancel request, still carries an explicit empty body.
    req.body = std::string();
  }
  auto res = http_.Do(req);
  if (!res) return std::unexpected(res.error());
  if (res->status < 200 || res->status > 299) {
    // The provider's explanation travels in the error text, cut to the quoting limit.
    return Fail(fmt::format("status {}: {}", res->status, Quote(res->body)));
  }
  return Answer{res->status, std::move(res->body)};
}

// `raw`, when given, is filled before decoding, so the caller has the answer's text even if it
// cannot be decoded.
Result<Order> Client::GetOrder(const CancelToken& cancel, const std::string& order_id,
                               std::string* raw) const {
  auto answer =
      DoJSON(cancel, "GET", "/v1/orders/" + mpago::EscapeComponent(text::TrimSpace(order_id)),
             nullptr, "");
  if (!answer) return Fail("obtener orden qr", answer.error());
  if (raw != nullptr) *raw = answer->body;
  auto order = DecodeOrder(answer->body);
  if (!order) return Fail("obtener orden qr", order.error());
  return order;
}

Result<POS> Client::GetPOSByID(const CancelToken& cancel, const std::string& id,
                               std::string* raw) const {
  auto answer =
      DoJSON(cancel, "GET", "/pos/" + mpago::EscapeComponent(text::TrimSpace(id)), nullptr, "");
  if (!answer) return Fail("get pos", answer.error());
  if (raw != nullptr) *raw = answer->body;
  auto v = json::Parse(answer->body);
  if (!v) return Fail("get pos", v.error());
  // An answer that is JSON but no object still succeeds, with an empty external_id; the caller has
  // to check for that.
  return DecodePOS(*v);
}

Result<POS> Client::SearchPOSByStoreID(const CancelToken& cancel, const std::string& store_id,
                                       std::string* raw) const {
  const std::string id = text::Trim(store_id);
  auto answer = DoJSON(cancel, "GET", "/pos?store_id=" + mpago::EscapeComponent(id), nullptr, "");
  if (!answer) return Fail("search pos", answer.error());
  if (raw != nullptr) *raw = answer->body;
  auto v = json::Parse(answer->body);
  if (!v) return Fail("search pos", v.error());
  const Value* results = nullptr;
  if (v->is_object()) {
    if (auto it = v->find("results"); it != v->end() && it->is_array()) results = &*it;
  }
  // No match and an answer without a results list are reported alike.
  if (results == nullptr || results->empty()) {
    return Fail(fmt::format("mercado pago qr: no se encontraron cajas para store_id={}", id));
  }
  return DecodePOS((*results)[0]);
}

// Tries the configured id, then the cashbox, then the store. A lookup that fails or finds no
// external id falls through to the next, and only running out of sources is an error. Nothing is
// remembered, so an order without a given id repeats the lookup.
Result<std::string> Client::ResolveExternalPOSID(const CancelToken& cancel) const {
  if (std::string id = text::Trim(cfg_.external_pos_id); !id.empty()) {
    log::Printf("[mpqr] external_pos_id (setup.json): {}", id);
    return id;
  }
  if (std::string cashbox = text::Trim(cfg_.cashbox_id); !cashbox.empty()) {
    std::string raw;
    auto pos = GetPOSByID(cancel, cashbox, &raw);
    // Logged before the outcome is examined, so a failed lookup leaves its trace too.
    log::Printf("[mpqr] GET /pos/{} → raw: {} (err: {})", cashbox, Quote(raw),
                pos ? std::string("<nil>") : pos.error().Message());
    if (pos) {
      log::Printf("[mpqr] POS id={} external_id={} store_id={}", Plain(pos->id),
                  json::Write(Value(pos->external_id)), Plain(pos->store_id));
      if (std::string ext = text::Trim(pos->external_id); !ext.empty()) return ext;
    }
  }
  if (std::string store = text::Trim(cfg_.store_id); !store.empty()) {
    if (auto pos = SearchPOSByStoreID(cancel, store)) {
      log::Printf("[mpqr] POS (store search) id={} external_id={}", Plain(pos->id),
                  json::Write(Value(pos->external_id)));
      if (std::string ext = text::Trim(pos->external_id); !ext.empty()) return ext;
    }
  }
  return Fail("mercado pago qr: no se pudo resolver external_pos_id");
}

// The point of sale, mode, key and reference may all be left empty and are filled in here; the
// amount must be positive.
Result<Order> Client::CreateQROrder(const CancelToken& cancel, const CreateQROrderRequest& r,
                                    std::string* raw_out) const {
  if (r.amount <= 0) return Fail("mercado pago qr: monto inválido");
  const auto start = std::chrono::steady_clock::now();
  // What is left of the request's own time limit; zero means no limit.
  auto remaining = [&]() -> std::chrono::nanoseconds {
    if (r.timeout.count() <= 0) return std::chrono::nanoseconds(0);
    auto left = r.timeout - (std::chrono::steady_clock::now() - start);
    // Never below 1 ns, because DoJSON reads zero as no limit and an exhausted budget would turn
    // into an unlimited one.
    return std::max(left, std::chrono::nanoseconds(1));
  };
  std::string pos_id = text::Trim(r.external_pos_id);
  if (pos_id.empty()) {
    auto resolved = ResolveExternalPOSID(cancel);
    if (!resolved) return std::unexpected(resolved.error());
    pos_id = *resolved;
  }
  // The lookups above run under the request timeout alone, yet their time counts here. If they
  // used up the budget, no order is posted.
  if (r.timeout.count() > 0 && std::chrono::steady_clock::now() - start >= r.timeout) {
    return Fail("crear orden qr: se agotó el tiempo de la operación");
  }
  std::string mode = text::Trim(r.mode);
  if (mode.empty()) mode = OrderMode();
  // Generated keys differ on each call, so a caller that wants to repeat a request under the same
  // key has to supply it.
  const std::string key = r.idempotency_key.empty() ? RandomKey("mpqr") : r.idempotency_key;
  std::string reference =
      text::Trim(r.external_ref.empty() ? RandomKey("mpqr-ref") : r.external_ref);
  reference = std::string(text::TruncateRunes(reference, kMaxReferenceRunes));
  const std::string amount = std::to_string(r.amount);

  Value body = Value::object();
  body["type"] = "qr";
  body["external_reference"] = reference;
  body["total_amount"] = amount;
  body["description"] = text::Trim(r.description);
  body["config"] = {{"qr", {{"external_pos_id", pos_id}, {"mode", mode}}}};
  // The list holds a single payment for the whole total: 1500 pesos appear as \"1500\" both here
  // and in total_amount.
  body["transactions"] = {{"payments", Value::array({Value{{"amount", amount}}})}};
  const std::string text = json::Write(body);
  // The remaining time is worked out at this point, so what the lookup spent is already taken off.
  auto answer = DoJSON(cancel, "POST", "/v1/orders", &text, key, remaining());
  if (!answer) return Fail("crear orden qr", answer.error());
  auto order = DecodeOrder(answer->body);
  if (!order) return Fail("crear orden qr", order.error());
  // The row keeps the reference the order was made with, even when the answer leaves it out.
  if (text::TrimSpace(order->external_reference).empty()) order->external_reference = reference;
  // Carries the provider's full answer and the amount; the records written by the wait pass an
  // empty payload and 0.
  PersistOrderState(*order, answer->body, "pending", r.amount);
  if (raw_out != nullptr) *raw_out = answer->body;
  return order;
}

// Does nothing without a store, which is optional, or for an order without an id.
void Client::PersistOrderState(const Order& order, const std::string& raw,
                               const std::string& status, int64_t amount) const {
  if (!store_) return;
  const std::string id = text::Trim(order.id);
  if (id.empty()) return;
  OrderState s;
  s.order_id = id;
  s.external_reference = text::Trim(order.external_reference);
  s.status = status;
  s.raw_state = text::Trim(order.state);
  s.amount = amount;
  s.payload = raw;
  s.updated_at = Time::Now();
  // A payment never fails because its record could not be written; the log keeps the trace.
  if (auto st = store_->Upsert(s); !st) {
    log::Printf("[mpqr] no se pudo registrar el estado de la orden {}: {}", id,
                st.error().Message());
  }
}

}  // namespace pos::mpqr
