/*
 * Runs a card charge from order to result. Pay creates the order, then PollUntilFinal repeats
 * Pass, which reads the order, its payments and a search by reference until one of them gives a
 * final state; an approved payment then goes through ApplyCMRCashback. Each request passes through
 * Send, which reports transport failures, and most answers through Expect, which turns unwanted
 * statuses into errors. Charges may run on several threads at once, and the set of their cancel
 * tokens is the state they change together, guarded by mu_.
 */
#include "mpago/client.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "base/id.h"
#include "base/json.h"
#include "base/json_errors.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"

namespace pos::mpago {
namespace {

using json::Value;

// A runaway answer must not exhaust the till's memory; the provider's answers are small.
constexpr size_t kMaxAnswerBytes = size_t{4} << 20;
// How much of an answer an error message quotes.
constexpr size_t kMaxQuotedRunes = 2048;
// How often a wait between passes looks at the cancellations.
constexpr std::chrono::milliseconds kWaitSlice{50};

// Random bytes in the UUID text form, used for attempt ids and idempotency keys. The two masks set
// the version and variant bits that version 4 requires: a byte 6 of 0xAB becomes 0x4B, and a byte
// 8 of 0xFF becomes 0xBF.
std::string UUIDv4() {
  unsigned char b[16];
  RandomBytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02x}", b[i]);
  }
  return hex;
}

// "POS-YYYYMMDD-HHMMSS-" and the attempt's id: each attempt has its own reference.
std::string NowRef(const std::string& attempt_id) {
  Civil c = Time::Now().ToCivil();
  return fmt::format("POS-{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}-{}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, attempt_id);
}

// A missing key, a value that is not text and a parent that is not an object all give an empty
// string, so callers can read optional fields without checking first.
std::string StrOf(const Value& v, std::string_view key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// An id the provider writes as a number (payments API) or as text (orders API).
std::string IDOf(const Value& v) {
  if (!v.is_object()) return {};
  auto it = v.find("id");
  if (it == v.end()) return {};
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  // An id written as a float is rounded to a whole number, so 12345.0 gives "12345" and not text
  // with decimals, which AllDigits would turn down.
  if (it->is_number_float()) return std::to_string(std::llround(it->get<double>()));
  if (it->is_string()) return text::Trim(it->get<std::string>());
  return {};
}

// Amounts come as numbers on the payments API and as decimal text on the orders API.
double AmountOf(const Value& v, std::string_view key) {
  if (!v.is_object()) return 0;
  auto it = v.find(key);
  if (it == v.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    const std::string t = text::Trim(it->get<std::string>());
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    // The whole text must be a finite number: "1080.00" gives 1080, while "1080 CLP" leaves
    // characters unread and falls through to 0, the same value as a missing amount.
    if (!t.empty() && end == t.c_str() + t.size() && std::isfinite(d)) return d;
  }
  return 0;
}

// Pass uses this to tell which ids can be looked up on the payments API; an empty id does not
// count as digits.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The order's state (`state`, else `status`), lower-cased.
std::string ParseOrderState(const Value& order) {
  std::string s = StrOf(order, "state");
  // `status` is read only when `state` is absent or not text; a `state` that is present but empty
  // is kept as empty.
  if (s.empty() && !(order.is_object() && order.contains("state") && order["state"].is_string())) {
    s = StrOf(order, "status");
  }
  return text::AsciiLower(s);
}

// A payment as the provider describes it, in the payments API's shape or inside an order.
PaymentResp DecodePayment(const Value& v) {
  PaymentResp p;
  p.id = IDOf(v);
  p.status = StrOf(v, "status");
  p.status_detail = StrOf(v, "status_detail");
  p.transaction_amount = AmountOf(v, "transaction_amount");
  // Zero means not found here, so the amount is taken from the first of the three fields that is
  // not zero. A payment with only "amount": "1080" ends with 1080.
  if (p.transaction_amount == 0) p.transaction_amount = AmountOf(v, "paid_amount");
  if (p.transaction_amount == 0) p.transaction_amount = AmountOf(v, "amount");
  p.payment_method_id = StrOf(v, "payment_method_id");
  p.payment_type_id = StrOf(v, "payment_type_id");
  if (auto m = v.find("payment_method"); m != v.end() && m->is_object()) {
    // The nested payment_method object only fills what the flat fields left empty.
    if (p.payment_method_id.empty()) p.payment_method_id = StrOf(*m, "id");
    if (p.payment_type_id.empty()) p.payment_type_id = StrOf(*m, "type");
  }
  if (auto card = v.find("card"); card != v.end()) {
    p.first_six_digits = StrOf(*card, "first_six_digits");
    p.first_eight_digits = StrOf(*card, "first_eight_digits");
    p.last_four_digits = StrOf(*card, "last_four_digits");
  }
  return p;
}

// The payments under transactions.payments, in the order's own sequence. Entries without an id are
// dropped, and an order of another shape gives an empty list.
std::vector<PaymentResp> ListedPayments(const Value& order) {
  std::vector<PaymentResp> out;
  if (!order.is_object()) return out;
  auto tx = order.find("transactions");
  if (tx == order.end() || !tx->is_object()) return out;
  auto payments = tx->find("payments");
  if (payments == tx->end() || !payments->is_array()) return out;
  for (const auto& p : *payments) {
    if (!p.is_object()) continue;
    PaymentResp decoded = DecodePayment(p);
    if (!decoded.id.empty()) out.push_back(std::move(decoded));
  }
  return out;
}

// The system's status of a final payment, or empty while it is pending. A payment the provider
// only marks "accredited" counts as paid once its order is processed.
std::string IsPaymentFinal(const PaymentResp& p, bool order_processed) {
  // The comparison ignores case and outer blanks. A status "pending" with detail "accredited"
  // gives "aprobado" when order_processed is true and stays empty, thus still pending, when it is
  // false.
  const std::string s = text::AsciiLower(text::Trim(p.status));
  if (s == "approved" || s == "accredited" || s == "authorized" || s == "processed") {
    return "aprobado";
  }
  if (s == "rejected" || s == "failed") return "rechazado";
  if (s == "canceled" || s == "cancelled") return "anulado";
  if (s == "refunded" || s == "charged_back") return "revertido";
  if (order_processed && text::AsciiLower(text::Trim(p.status_detail)) == "accredited") {
    return "aprobado";
  }
  return {};
}

// The amount goes out as a JSON number here, {"amount":432}, while OrderRefundBody writes it as
// text.
std::string PaymentRefundBody(int64_t amount) {
  Value v = Value::object();
  v["amount"] = amount;
  return json::Write(v);
}

// An order refund names the payment and the amount; no amount (or no payment) refunds it all.
std::string OrderRefundBody(const std::string& payment_id, int64_t amount) {
  Value v = Value::object();
  // With an amount of 0 the body is the empty object "{}".
  if (amount != 0 && !payment_id.empty()) {
    v["transactions"] =
        Value::array({Value{{"id", payment_id}, {"amount", std::to_string(amount)}}});
  }
  return json::Write(v);
}

}  // namespace

// Slashes are removed before the test for empty, so a variable holding only "/" also gives the
// default address.
std::string APIBaseURLFromEnvironment() {
  const char* env = std::getenv("POS_MPAGO_API_BASE_URL");
  std::string base = env != nullptr ? text::Trim(env) : std::string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base.empty() ? std::string(kDefaultAPIBaseURL) : base;
}

std::string EscapeComponent(std::string_view s) {
  // Dots too, so that an id ".." cannot climb the path.
  return text::PercentEncode(s,
                             [](unsigned char c) { return c != '.' && text::IsURLUnreserved(c); });
}

// Trailing slashes go because each path begins with one. The negated comparison also turns a NaN
// discount into 0. An interval or request timeout of zero or less falls back to its default, since
// a zero interval would poll without pause; the limit is kept as given.
Client::Client(config::MPagoConfig cfg, std::string base_url, Timing timing)
    : cfg_(std::move(cfg)), base_url_(std::move(base_url)), timing_(timing) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
  if (!(cfg_.cmr_discount_percent > 0)) cfg_.cmr_discount_percent = 0;
  if (timing_.poll_interval.count() <= 0) timing_.poll_interval = Timing{}.poll_interval;
  if (timing_.request_timeout.count() <= 0) timing_.request_timeout = Timing{}.request_timeout;
}

// Sends one request with the access token. Any HTTP status comes back as an Answer, and only a
// failure to get a response is an error; judging the status is left to Expect.
Result<Client::Answer> Client::Send(const std::string& method, const std::string& path,
                                    const std::string* body,
                                    const std::string& idempotency_key) const {
  httpclient::Request req;
  req.method = method;
  req.url = base_url_ + path;
  req.timeout = timing_.request_timeout;
  req.max_body_bytes = kMaxAnswerBytes;
  req.headers.push_back({"Authorization", "Bearer " + cfg_.access_token});
  if (body != nullptr) {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = *body;
  } else if (method == "POST") {
    // A POST without content, such as the order's cancellation, still gets a body, an empty one.
    req.body = std::string();
  }
  if (!idempotency_key.empty()) req.headers.push_back({"X-Idempotency-Key", idempotency_key});
  auto res = http_.Do(req);
  if (!res) return std::unexpected(res.error());
  return Answer{res->status, std::move(res->body)};
}

// The prefix is put only on transport failures. An unwanted status reads "status 404: ..." without
// it, and ApplyCMRCashback searches for that wording, so changing the text here would break its
// choice of refund route.
Result<std::string> Client::Expect(Result<Answer> answer, std::initializer_list<int> ok,
                                   const std::string& prefix) const {
  if (!answer) return Fail(prefix, answer.error());
  for (int s : ok) {
    if (answer->status == s) return std::move(answer->body);
  }
  // The body is made valid UTF-8 before it is shortened, so the cut falls between whole
  // characters.
  return Fail(fmt::format("status {}: {}", answer->status,
                          text::TruncateRunes(text::ToValidUTF8(answer->body), kMaxQuotedRunes)));
}

// Empty fields take defaults, with the terminal coming from the configuration. The attempt's id,
// made here when the caller gives none, becomes the end of the external reference and, in Pay, the
// idempotency key of the order's creation.
OrderRequest Client::BuildOrderRequest(const CreateOrderReq& r) const {
  OrderRequest o;
  o.type = "point";
  o.attempt_id = r.attempt_id.empty() ? UUIDv4() : text::Trim(r.attempt_id);
  o.external_reference = NowRef(o.attempt_id);
  o.amount = r.amount;
  o.terminal_id = r.terminal_id.empty() ? cfg_.terminal_id : r.terminal_id;
  o.print_on_terminal = r.print_on_terminal.empty() ? "seller_ticket" : r.print_on_terminal;
  o.default_type = r.default_type.empty() ? "credit_card" : r.default_type;
  o.description = r.description.empty() ? "Pago en tienda" : r.description;
  return o;
}

Result<std::string> Client::CreateOrder(const OrderRequest& o, const std::string& key,
                                        std::string& raw) const {
  Value point = Value::object();
  point["terminal_id"] = o.terminal_id;
  if (!o.print_on_terminal.empty()) point["print_on_terminal"] = o.print_on_terminal;
  Value payment_method = Value::object();
  if (!o.default_type.empty()) payment_method["default_type"] = o.default_type;
  Value v = Value::object();
  v["type"] = o.type;
  v["external_reference"] = o.external_reference;
  v["transactions"] = {{"payments", Value::array({Value{{"amount", o.amount}}})}};
  v["config"] = {{"point", point}, {"payment_method", payment_method}};
  if (!o.description.empty()) v["description"] = o.description;
  const std::string body = json::Write(v);
  auto answer = Expect(Send("POST", "/v1/orders", &body, key), {200, 201}, "POST /v1/orders");
  if (!answer) return std::unexpected(answer.error());
  raw = *answer;
  auto parsed = json::Parse(*answer);
  // An accepted answer without a readable id gives an empty id and not an error, because the order
  // may well exist. Pay then goes on and follows the charge by its external reference alone.
  return parsed ? StrOf(*parsed, "id") : std::string();
}

// Asks for the transactions along with the order, since ListedPayments reads the payments from
// them.
Result<std::string> Client::GetOrderExpanded(const std::string& order_id) const {
  return Expect(
      Send("GET", "/v1/orders/" + EscapeComponent(order_id) + "?expand=transactions", nullptr, ""),
      {200}, "GET /v1/orders");
}

Result<std::string> Client::CancelOrder(const std::string& order_id) const {
  return Expect(
      Send("POST", "/v1/orders/" + EscapeComponent(order_id) + "/cancel", nullptr, UUIDv4()), {200},
      fmt::format("POST /v1/orders/{}/cancel", order_id));
}

Result<PaymentResp> Client::GetPaymentByID(const std::string& payment_id) const {
  auto raw = Expect(Send("GET", "/v1/payments/" + EscapeComponent(payment_id), nullptr, ""), {200},
                    fmt::format("GET /v1/payments/{}", payment_id));
  if (!raw) return std::unexpected(raw.error());
  auto v = json::Parse(*raw);
  if (!v) return Fail("decoding payment", v.error());
  if (!v->is_object())
    return Fail("decoding payment", json::Unexpected(json::Kind::kObject, "", *v));
  return DecodePayment(*v);
}

// The newest payment of `reference`; empty when there is none.
Result<std::string> Client::SearchPaymentByExtRef(const std::string& reference) const {
  auto raw = Expect(Send("GET",
                         "/v1/payments/search?external_reference=" + EscapeComponent(reference) +
                             "&sort=date_created&criteria=desc&limit=1",
                         nullptr, ""),
                    {200}, "GET /v1/payments/search");
  if (!raw) return std::unexpected(raw.error());
  auto v = json::Parse(*raw);
  if (!v) return Fail("decoding payment search", v.error());
  if (!v->is_object()) return std::string();
  auto results = v->find("results");
  if (results == v->end() || !results->is_array() || results->empty()) return std::string();
  return IDOf((*results)[0]);
}

// Failed reads are not reported: they count as nothing known yet, and the next pass tries again.
// An end told by the order itself is held in order_end and not returned at once, so that an
// approved payment, listed in the order or found by reference, can still outrank it.
std::optional<Client::PollEnd> Client::Pass(const std::string& order_id,
                                            const std::string& reference) const {
  std::optional<PollEnd> order_end;
  if (!order_id.empty()) {
    if (auto raw = GetOrderExpanded(order_id)) {
      // An answer that cannot be parsed becomes a null value, which has no state and no payments,
      // so the pass moves on to the search.
      Value order = json::Parse(*raw).value_or(Value());
      const std::string state = ParseOrderState(order);
      if (state == "expired") order_end = PollEnd{"expirado"};
      if (state == "canceled" || state == "cancelled") order_end = PollEnd{"anulado"};
      if (state == "refunded") order_end = PollEnd{"revertido"};
      if (state == "failed") order_end = PollEnd{"rechazado", {}, StrOf(order, "status_detail")};
      for (PaymentResp listed : ListedPayments(order)) {
        // A payment of the payments API is read there; one of the orders API is described in
        // the order itself.
        PaymentResp p = std::move(listed);
        if (AllDigits(p.id)) {
          if (auto read = GetPaymentByID(p.id)) {
            // Keeps the known id when the answer lacks one; Pay copies the amount and card, and
            // tries the cashback, only for a payment with an id.
            if (read->id.empty()) read->id = p.id;
            p = std::move(*read);
          }
        }
        const std::string final_status = IsPaymentFinal(p, state == "processed");
        // An order closed around a payment that went through still took the money.
        if (final_status == "aprobado") return PollEnd{final_status, p, p.status_detail};
        // Without an end from the order, the first final payment decides. With one, as for a
        // "canceled" order holding a rejected payment, the result stays "anulado" and the payment
        // only supplies the missing detail.
        if (!order_end && !final_status.empty()) {
          return PollEnd{final_status, p, p.status_detail};
        }
        if (order_end && order_end->detail.empty()) order_end->detail = p.status_detail;
      }
    }
  }
  if (auto id = SearchPaymentByExtRef(reference); id && !id->empty()) {
    if (auto p = GetPaymentByID(*id)) {
      if (p->id.empty()) p->id = *id;
      // The order's state is not used for a payment found by search, so an "accredited" detail
      // alone does not count as paid here.
      const std::string final_status = IsPaymentFinal(*p, false);
      if (final_status == "aprobado") return PollEnd{final_status, *p, p->status_detail};
      if (!order_end && !final_status.empty()) return PollEnd{final_status, *p, p->status_detail};
    }
  }
  return order_end;
}

// Each round looks first and only then checks for cancellation and the deadline, so even a charge
// that is already cancelled gets one pass. The time limit is therefore not exact: it can be passed
// by the length of a pass and a wait.
Client::PollEnd Client::PollUntilFinal(const checkout::CancelToken& cancel,
                                       const checkout::CancelToken& local,
                                       const std::string& order_id,
                                       const std::string& reference) const {
  // The steady clock keeps the limit right when the system time is changed during a charge.
  const auto deadline = std::chrono::steady_clock::now() + timing_.limit;
  auto stopped = [&] { return cancel.Cancelled() || local.Cancelled(); };
  for (;;) {
    if (auto end = Pass(order_id, reference)) return *end;
    // Read once, so a cancellation that arrives while the order is being cancelled does not turn a
    // timeout into "anulado".
    const bool abandoned = stopped();
    if (abandoned || std::chrono::steady_clock::now() > deadline) {
      // Nobody waits any more: the order is cancelled so the customer cannot pay it later, and
      // a payment that went through in the meantime is still taken.
      if (!order_id.empty()) {
        // A failed cancellation is only logged, because the final pass below must run in either
        // case: the order may have refused to cancel precisely because it was paid.
        if (auto st = CancelOrder(order_id); !st) {
          log::Printf("[mpago] ERROR no se pudo anular la orden {} (referencia {}): {}", order_id,
                      reference, st.error().Message());
        }
      }
      if (auto end = Pass(order_id, reference)) return *end;
      if (abandoned) return PollEnd{"anulado"};
      log::Printf("[mpago] orden {}: expiró el tiempo de espera sin estado final", order_id);
      return PollEnd{"timeout"};
    }
    const auto wake = std::chrono::steady_clock::now() + timing_.poll_interval;
    // The wait blocks on the local token alone, so it is cut into slices of at most 50 ms to
    // notice the checkout's token too; the default 2 s interval takes about 40 of them. The added
    // millisecond keeps a remainder under 1 ms, which the cast cuts to 0, from becoming a wait of
    // zero.
    while (!stopped() && std::chrono::steady_clock::now() < wake) {
      local.WaitFor(std::min(kWaitSlice, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             wake - std::chrono::steady_clock::now()) +
                                             std::chrono::milliseconds(1)));
    }
  }
}

// The lock is held while the tokens are fired, so Pay cannot remove and destroy one of them in the
// middle of the loop.
void Client::CancelRunning() const {
  std::lock_guard lock(mu_);
  for (checkout::CancelToken* t : running_) t->Cancel();
}

// An error means that no order was confirmed as created. After that every outcome, refusal and
// timeout included, is a PayResult, and the caller has to read its status.
Result<PayResult> Client::Pay(const checkout::CancelToken& cancel,
                              const CreateOrderReq& request) const {
  if (cancel.Cancelled()) return Fail("crear orden: context canceled");
  const OrderRequest order = BuildOrderRequest(request);
  std::string raw;
  auto id = CreateOrder(order, order.attempt_id, raw);
  if (!id) return Fail("crear orden", id.error());

  // This token lives on the stack and running_ holds only its address, so it must be erased below
  // before the function returns.
  checkout::CancelToken local;
  {
    std::lock_guard lock(mu_);
    running_.insert(&local);
  }
  PollEnd end = PollUntilFinal(cancel, local, *id, order.external_reference);
  {
    std::lock_guard lock(mu_);
    running_.erase(&local);
  }

  PayResult result;
  result.order_id = *id;
  result.external_reference = order.external_reference;
  result.status = end.status;
  result.status_detail = end.detail;
  result.payment_id = end.payment.id;
  // Amount and card data are copied for approved payments only; other results carry the ids,
  // status and detail. The eight-digit card prefix is preferred over the six-digit one.
  if (result.status == "aprobado" && !result.payment_id.empty()) {
    const PaymentResp& p = end.payment;
    result.transaction_amount = p.transaction_amount;
    result.payment_method_id = p.payment_method_id;
    result.payment_type_id = p.payment_type_id;
    result.last_four_digits = p.last_four_digits;
    result.bin = p.first_eight_digits.empty() ? p.first_six_digits : p.first_eight_digits;
    ApplyCMRCashback(result);
  }
  return result;
}

// Refunds part of an approved charge. With a fraction of 0.40, a charge of 1080 refunds 432, while
// a charge of 1 rounds to 0 and sends nothing. The outcome is recorded in cmr_refund, and a failed
// refund leaves the charge approved.
void Client::ApplyCMRCashback(PayResult& result) const {
  if (!(cfg_.cmr_discount_percent > 0) || result.bin.empty() || !IsCMRBIN(result.bin)) return;
  const int64_t amount = CMRRefundAmount(result.transaction_amount, cfg_.cmr_discount_percent);
  if (amount <= 0) return;
  auto by_order = RefundOrder(result.order_id, result.payment_id, amount, UUIDv4());
  CMRRefundResult refund{amount, "order", by_order.has_value()};
  if (!by_order) {
    const std::string& why = by_order.error().Message();
    // Only a 404 or 403 moves on to the payments API. After other failures, such as a lost answer,
    // the first refund may have gone through, and a second one under a new key could pay the
    // cashback twice.
    if (text::Contains(why, "status 404") || text::Contains(why, "status 403")) {
      auto by_payment = RefundPayment(result.payment_id, amount, UUIDv4());
      refund.via = "payment";
      refund.ok = by_payment.has_value();
    }
  }
  result.cmr_refund = refund;
}

Result<std::string> Client::RefundOrder(const std::string& order_id, const std::string& payment_id,
                                        int64_t amount, const std::string& idempotency_key) const {
  const std::string body = OrderRefundBody(payment_id, amount);
  // A caller that wants to repeat the same refund must pass its own key, since an empty one gets a
  // new key on each call.
  return Expect(Send("POST", "/v1/orders/" + EscapeComponent(order_id) + "/refund", &body,
                     idempotency_key.empty() ? UUIDv4() : idempotency_key),
                {200, 201}, fmt::format("POST /v1/orders/{}/refund", order_id));
}

// Unlike RefundOrder, this puts the amount in the body even when it is 0.
Result<std::string> Client::RefundPayment(const std::string& payment_id, int64_t amount,
                                          const std::string& idempotency_key) const {
  const std::string body = PaymentRefundBody(amount);
  return Expect(Send("POST", "/v1/payments/" + EscapeComponent(payment_id) + "/refunds", &body,
                     idempotency_key.empty() ? UUIDv4() : idempotency_key),
                {200, 201}, fmt::format("POST /v1/payments/{}/refunds", payment_id));
}

int64_t CMRRefundAmount(double transaction_amount, double fraction) {
  // Rounds to whole pesos: 999 at 0.40 is 399.6 and gives 400.
  return static_cast<int64_t>(std::llround(transaction_amount * fraction));
}

}  // namespace pos::mpago
