#pragma once
// Posts receipt documents to the ERP's `Invoices` resource and keeps the Service Layer
// session they need. One client serves every checkout at once: only the session id is shared,
// under a mutex, and the exchanges run outside it. A post logs in when there is no session;
// an answer 401 empties the session, logs in once more and repeats the post once. Only 201
// means the document was accepted.
//
// Errors carry ErrRejected() as their cause when the ERP answered a definite refusal of the
// document (a 4xx other than 401): only then may a caller try the same sale under another
// series. A time-out, a transport error, a 5xx or a failed login may have left a document
// behind or will fail again, so it is never a refusal. The client logs nothing.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "erp/call_context.h"
#include "erp/receipt.h"
#include "erp/service_layer.h"
#include "platform/httpclient/httpclient.h"

namespace pos::sapsales {

// The cause of an error for a definite refusal of the document by the ERP.
const Error& ErrRejected();

struct InvoiceResponse {
  std::optional<int64_t> doc_entry{};
  std::optional<int64_t> doc_num{};
  std::optional<double> doc_total{};
  int64_t series = 0;  // set by the caller to the series that was accepted
  std::string raw{};   // the answer object as received; empty when it was no JSON object
};

class Client {
 public:
  // No client when the trimmed base URL, the company database or the user name is empty (the
  // password may be). The URL is trimmed and given a final "/"; a limit of zero or less means
  // 60 s per request.
  static std::shared_ptr<Client> New(std::string_view base_url, std::string company_db,
                                     std::string user_name, std::string password,
                                     std::chrono::milliseconds limit);

  const std::string& BaseURL() const { return base_url_; }
  std::chrono::milliseconds Limit() const { return limit_; }
  std::string SessionID() const;
  // The Cookie header of the session: every cookie its login set.
  std::string SessionCookies() const;

  Status Login(const erp::CallContext& ctx);
  // Posts one document (logging in first when needed) and answers what the ERP accepted.
  Result<InvoiceResponse> EmitInvoice(const erp::CallContext& ctx, const InvoiceDocument& doc);

  // Use New(); public for make_shared.
  Client(std::string base_url, std::string company_db, std::string user_name, std::string password,
         std::chrono::milliseconds limit);

 private:
  struct Answer {
    int status = 0;
    std::string body;
  };
  Result<Answer> Post(const erp::CallContext& ctx, const std::string& body) const;
  void ClearSession();

  std::string base_url_;
  std::string company_db_;
  std::string user_name_;
  std::string password_;
  std::chrono::milliseconds limit_;
  httpclient::Client http_;
  mutable std::mutex mu_;
  erp::Session session_;  // guarded by mu_
};

}  // namespace pos::sapsales
