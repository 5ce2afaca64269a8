/*
 * Sends an encoded receipt to the ERP and turns the HTTP answer into an InvoiceResponse or an
 * error. EmitInvoice drives the work: Login obtains a session through erp::Login and stores it,
 * then Post reads the stored cookies and sends the body. The session is the only member these
 * methods change, so the mutex is held just long enough to copy, replace or empty it.
 */
#include "erp/sales_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "base/text.h"
#include "erp/service_layer.h"

namespace pos::sapsales {
namespace {

constexpr std::chrono::seconds kDefaultLimit{60};
// A day: a larger setting is a typing error, and the checkout waits for these calls.
constexpr std::chrono::hours kLongestLimit{24};

const erp::LoginTexts& SalesLoginTexts() {
  // A cut or oversized answer counts as one that cannot be parsed.
  static const erp::LoginTexts texts{"creando login SAP", "login SAP", "parseando login SAP",
                                     "parseando login SAP", [](int status, std::string_view body) {
                                       return fmt::format("login SAP falló ({}): {}", status, body);
                                     }};
  return texts;
}

// Gives nothing when the key is missing or its value is not a number, text such as "12" included.
// An integer is taken directly, since a double is inexact above 2^53; a fraction is cut toward
// zero, so 12.7 gives 12.
std::optional<int64_t> IntegerOf(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double d = it->get<double>();
  if (it->is_number_integer()) return it->get<int64_t>();
  // The bound lies just under 2^63 (about 9.22e18): casting a double outside the int64 range is
  // undefined behaviour.
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
  return static_cast<int64_t>(std::trunc(d));
}

}  // namespace

const Error& ErrRejected() {
  static const Error e("SAP rechazó el documento");
  return e;
}

std::shared_ptr<Client> Client::New(std::string_view base_url, std::string company_db,
                                    std::string user_name, std::string password,
                                    std::chrono::milliseconds limit) {
  std::string base(text::TrimSpace(base_url));
  if (base.empty() || company_db.empty() || user_name.empty()) return nullptr;
  // The min() below bounds the limit only from above, so zero and negative values are replaced
  // here. A setting of 48 hours becomes 24.
  if (limit.count() <= 0) limit = kDefaultLimit;
  limit = std::min<std::chrono::milliseconds>(limit, kLongestLimit);
  // The final slash lets Login and Post append a bare resource name to the base.
  return std::make_shared<Client>(erp::EnsureTrailingSlash(std::move(base)), std::move(company_db),
                                  std::move(user_name), std::move(password), limit);
}

Client::Client(std::string base_url, std::string company_db, std::string user_name,
               std::string password, std::chrono::milliseconds limit)
    : base_url_(std::move(base_url)),
      company_db_(std::move(company_db)),
      user_name_(std::move(user_name)),
      password_(std::move(password)),
      limit_(limit) {}

// Returns a copy, because another thread may replace the session as soon as the lock is released.
std::string Client::SessionID() const {
  std::lock_guard lock(mu_);
  return session_.id;
}

std::string Client::SessionCookies() const {
  std::lock_guard lock(mu_);
  return session_.cookie;
}

void Client::ClearSession() {
  std::lock_guard lock(mu_);
  session_ = {};
}

// The exchange runs before the lock is taken, so a slow login does not block readers of the
// session. The stored session is replaced only on success; a failed login leaves it as it was.
Status Client::Login(const erp::CallContext& ctx) {
  erp::LoginRequest req{base_url_ + "Login", company_db_, user_name_, password_, limit_};
  auto session = erp::Login(http_, ctx, req, SalesLoginTexts());
  if (!session) return Fail(session.error());
  std::lock_guard lock(mu_);
  session_ = std::move(*session);
  return Ok();
}

// An answer of any HTTP status counts as a result here; only a failed exchange is an error. The
// cookies are read on each call, so the repeat in EmitInvoice sends those of the new login.
Result<Client::Answer> Client::Post(const erp::CallContext& ctx, const std::string& body) const {
  httpclient::Request req;
  req.method = "POST";
  req.url = base_url_ + "Invoices";
  req.headers.push_back({"Content-Type", "application/json"});
  req.headers.push_back({"Cookie", SessionCookies()});
  req.body = body;
  req.timeout = limit_;
  auto res = erp::Exchange(http_, ctx, std::move(req));
  if (!res) {
    switch (erp::Classify(res.error())) {
      case erp::ExchangeFailure::kBuild:
        return Fail("creando request SAP", res.error());
      case erp::ExchangeFailure::kRead:
        return Fail("leyendo respuesta SAP", res.error());
      case erp::ExchangeFailure::kTransport:
        return Fail("enviando boleta SAP", res.error());
    }
  }
  return Answer{res->status, std::move(res->body)};
}

Result<InvoiceResponse> Client::EmitInvoice(const erp::CallContext& ctx,
                                            const InvoiceDocument& doc) {
  if (SessionID().empty()) {
    if (auto st = Login(ctx); !st) return Fail(st.error());
  }
  // Encoded once, so the repeat after a 401 sends the same bytes.
  const std::string body = EncodeInvoice(doc);
  auto answer = Post(ctx, body);
  if (!answer) return Fail(answer.error());
  // There is a single repeat: a second 401 falls through to the status check below and is reported
  // without the refusal cause.
  if (answer->status == 401) {
    ClearSession();
    if (auto st = Login(ctx); !st) return Fail(st.error());
    answer = Post(ctx, body);
    if (!answer) return Fail(answer.error());
  }
  if (answer->status != 201) {
    std::string text =
        fmt::format("SAP /Invoices → {}: {}", answer->status, erp::QuotedBody(answer->body));
    // With these bounds a 400 is a refusal, while a 302, a 500 or a second 401 is not.
    const bool refused = answer->status >= 400 && answer->status < 500 && answer->status != 401;
    if (refused) return Fail(Error(std::move(text), ErrRejected()));
    return Fail(std::move(text));
  }
  InvoiceResponse out;
  // The 201 has already settled that the document was accepted, so an unreadable body is no error:
  // the optional fields stay empty and the call still succeeds. Failing here would tell the caller
  // that the sale did not go through.
  auto parsed = json::Parse(answer->body);
  if (parsed && parsed->is_object()) {
    out.doc_entry = IntegerOf(*parsed, "DocEntry");
    out.doc_num = IntegerOf(*parsed, "DocNum");
    if (auto it = parsed->find("DocTotal"); it != parsed->end() && it->is_number()) {
      out.doc_total = it->get<double>();
    }
    out.raw = answer->body;
  }
  return out;
}

}  // namespace pos::sapsales
