#pragma once
// The client of the tax-document service: the separate service that holds the company's
// certificate, stamps and signs the electronic boleta and sends it to the tax authority. This
// is the system's only way to it. One client serves every checkout at once; it holds no
// mutable state.
//
// Every exchange sends JSON, adds `X-API-Token` only when a token is configured, reads the
// whole answer (at most kMaxAnswerBytes) before judging its status, and fails with texts that
// begin with the step that failed. With DTE_DEBUG=1 in the environment (read at every exchange)
// bodies are logged under "[dte-client]"; the token never reaches the log or an error text.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "core/checkout/cancel.h"
#include "dte/records.h"
#include "platform/httpclient/httpclient.h"

namespace pos::dte {

// Largest answer body read; a bigger one fails the exchange ("reading dte response: ...").
inline constexpr size_t kMaxAnswerBytes = size_t{4} << 20;
// Longest piece of an answer body quoted in an error text.
inline constexpr size_t kMaxQuotedBody = 2048;

// The answer and the error can come together: a service that says `ok` false with an error
// text gives both.
template <class T>
struct Outcome {
  std::optional<T> answer{};
  std::optional<Error> error{};
};

class Client {
 public:
  // No client when `enabled` is false or `base_url` is empty once surrounding white space and
  // trailing "/" are removed.
  static std::shared_ptr<Client> New(const config::DTEConfig& cfg);
  // The address requests go to: `base_url` without surrounding white space and trailing "/".
  static std::string BaseURLOf(std::string_view base_url);

  const std::string& BaseURL() const { return base_url_; }
  // Limit of one exchange: `timeout_seconds`, or 15 s when that is 0 or negative.
  std::chrono::milliseconds Timeout() const { return timeout_; }

  // GET /api/pos/ping; `ok` is not looked at.
  Result<PingResponse> Ping(const checkout::CancelToken& cancel) const;
  // POST /api/pos/boleta. An answer with `ok` false and an error text comes back with the
  // error "dte api: <text>"; `ok` false without a text is no error.
  Outcome<EmitirResponse> Emitir(const checkout::CancelToken& cancel,
                                 const EmitirRequest& request) const;
  // POST /api/pos/reenviar, with the same rule as Emitir.
  Outcome<ReenviarResponse> Reenviar(const checkout::CancelToken& cancel,
                                     const ReenviarRequest& request) const;

  // Use New(); public for make_shared.
  Client(std::string base_url, std::string token, std::chrono::milliseconds timeout);

 private:
  // One exchange: `body` null sends none. Decodes a successful answer into `out` when given.
  template <class T>
  Status Do(const checkout::CancelToken& cancel, const std::string& method, const std::string& path,
            const std::string* body, T* out) const;
  template <class T>
  Outcome<T> Judge(Status exchange, T answer) const;
  // `text` with every occurrence of the token replaced.
  std::string Masked(std::string text) const;

  std::string base_url_;
  std::string token_;
  std::chrono::milliseconds timeout_;
  httpclient::Client http_;
};

}  // namespace pos::dte
