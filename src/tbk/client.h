#pragma once
// The client of the card-terminal bridge: the service on the till that owns the pinpad and
// speaks JSON over HTTP plus a server-sent event stream. One client is shared by the checkout,
// the selling screen, the administration and the event broker; it holds no mutable state.
//
// Every operation takes the caller's CancelToken and an optional deadline (zero: none); the
// exchange ends at the first of the client's own limit, the deadline and the cancellation.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "config/config.h"
#include "platform/httpclient/httpclient.h"
#include "tbk/records.h"

namespace pos::tbk {

using Deadline = std::chrono::milliseconds;

// The bridge's answer to /health: a 503 may carry its own view (port closed, not polling)
// beside the failure, so both can come back.
struct HealthCheck {
  std::optional<HealthResponse> answer;
  std::optional<Error> error;
};

// Receives one decoded progress event.
using EventHandler = std::function<void(const IntermediateEvent&)>;

// The bridge's own words as a cashier reads them: one line of at most 200 characters, so that
// a long or garbled answer never fills the screen (the whole answer goes to the log).
std::string BridgeWords(std::string_view words);

class Client {
 public:
  // No client when `enabled` is false or `base_url` is empty once trailing "/" are removed.
  static std::shared_ptr<Client> New(const config::TBKConfig& cfg);

  // The settings as they were when the client was built.
  const config::TBKConfig& Config() const { return cfg_; }
  const std::string& BaseURL() const { return base_url_; }
  const std::string& Token() const { return cfg_.token; }
  // Limit of one exchange: `timeout_seconds`, or 200 s when that is 0 or negative.
  std::chrono::milliseconds Timeout() const { return timeout_; }

  // What a cashier reads of an exchange's error: plain Spanish ("el terminal no respondió en
  // 10 s"), without the address or the transfer library's words, which the error itself keeps
  // for the log; the bridge's own answer as BridgeWords. `deadline` as given to the failed
  // operation.
  std::string PlainReason(const Error& e, Deadline deadline = {}) const;
  // What a cashier reads of a sale whose exchange failed: the pinpad's time limit, the wait cut
  // short, an answer that could not be read, the bridge's own words when it refused the request
  // (as PlainReason), or "se perdió la comunicación con el pinpad" for an exchange that broke off
  // or never got through.
  std::string ChargeReason(const Error& e) const;

  HealthCheck Health(const CancelToken& cancel, Deadline deadline = {}) const;
  Result<PollResponse> Poll(const CancelToken& cancel, Deadline deadline = {}) const;
  Result<CloseResponse> LoadKeys(const CancelToken& cancel, Deadline deadline = {}) const;
  // `raw_answer`, when given, receives the answer's body as it came, whatever the outcome
  // (empty when none came), so a charge whose answer cannot be used can still be traced.
  Result<SaleResponse> Sale(const CancelToken& cancel, const SaleRequest& request,
                            Deadline deadline = {}, std::string* raw_answer = nullptr) const;
  Result<SaleResponse> MulticodeSale(const CancelToken& cancel, const MulticodeSaleRequest& request,
                                     Deadline deadline = {},
                                     std::string* raw_answer = nullptr) const;
  Result<SaleResponse> LastSale(const CancelToken& cancel, Deadline deadline = {}) const;
  Result<RefundResponse> Refund(const CancelToken& cancel, const RefundRequest& request,
                                Deadline deadline = {}) const;
  Result<CloseResponse> Close(const CancelToken& cancel, Deadline deadline = {}) const;
  Result<TotalsResponse> Totals(const CancelToken& cancel, Deadline deadline = {}) const;
  Result<std::vector<DetailResponse>> Details(const CancelToken& cancel,
                                              const DetailsRequest& request,
                                              Deadline deadline = {}) const;
  Result<PollResponse> SetNormalMode(const CancelToken& cancel, Deadline deadline = {}) const;

  // Reads the bridge's event stream until it ends (no error), fails or `cancel` fires (the
  // error). Each complete "intermediate" event whose data decodes reaches `handler`.
  Status SubscribeEvents(const CancelToken& cancel, const EventHandler& handler) const;

  // Use New(); public for make_shared.
  Client(config::TBKConfig cfg, std::string base_url);

 private:
  struct Answer {
    int status = 0;
    std::string body;
  };
  // Sends one request and reads its whole answer, whatever the status. `body` null sends none
  // (a POST then goes with an empty body and no Content-Type).
  Result<Answer> Send(const CancelToken& cancel, Deadline deadline, const std::string& method,
                      const std::string& path, const std::string* body) const;
  // Send, then the status rule (400 or more fails) and the decoding into T.
  template <class T>
  Result<T> Call(const CancelToken& cancel, Deadline deadline, const std::string& method,
                 const std::string& path, const std::string* body,
                 std::string* raw_answer = nullptr) const;

  config::TBKConfig cfg_;
  std::string base_url_;
  std::chrono::milliseconds timeout_;
  httpclient::Client http_;
};

}  // namespace pos::tbk
