#pragma once
// The Mercado Pago Point client: one charge creates a payment order for a Point card terminal,
// follows it until its payment is final, reads the card of an approved payment and, for cards of
// the CMR range, refunds the configured cashback at once.
//
// A charge that is abandoned (the checkout's cancellation, CancelRunning from the cashier's
// screen) or that reaches its time limit cancels the order at the provider and looks once more:
// a payment found approved then is reported as approved, so a charge that went through is never
// taken for a failure. The client is built once and shared by every request thread.
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "core/checkout/cancel.h"
#include "mpago/records.h"
#include "platform/httpclient/httpclient.h"

namespace pos::mpago {

// The provider's public API address, used unless POS_MPAGO_API_BASE_URL names another.
inline constexpr char kDefaultAPIBaseURL[] = "https://api.mercadopago.com";
// POS_MPAGO_API_BASE_URL when set and not blank (trailing "/" removed), else the default.
std::string APIBaseURLFromEnvironment();

struct Timing {
  std::chrono::milliseconds poll_interval{2000};
  std::chrono::milliseconds limit{std::chrono::minutes(5)};
  std::chrono::milliseconds request_timeout{20000};
};

class Client {
 public:
  // `cfg.cmr_discount_percent` is the cashback fraction (0.40 = 40 %); 0 or below: none.
  Client(config::MPagoConfig cfg, std::string base_url, Timing timing = {});

  // Blocks until the payment is final, the charge is abandoned or the limit passes (each ends
  // with a status, not an error). Errors: "crear orden: %w" when the order cannot be created.
  Result<PayResult> Pay(const checkout::CancelToken& cancel, const CreateOrderReq& request) const;
  OrderRequest BuildOrderRequest(const CreateOrderReq& request) const;
  // Refunds `amount` of the order's payment `payment_id` (0: the whole order). An empty key
  // sends a new random one. The raw answer; failures "POST /v1/orders/%s/refund: %w" or
  // "status %d: %s".
  Result<std::string> RefundOrder(const std::string& order_id, const std::string& payment_id,
                                  int64_t amount, const std::string& idempotency_key) const;
  // The raw answer; failures "POST /v1/payments/%s/refunds: %w" or "status %d: %s".
  Result<std::string> RefundPayment(const std::string& payment_id, int64_t amount,
                                    const std::string& idempotency_key) const;
  // Every charge running now stops waiting and cancels its order (the cashier's cancel).
  void CancelRunning() const;

  config::MPagoConfig Config() const { return cfg_; }
  const std::string& TerminalID() const { return cfg_.terminal_id; }
  const std::string& BaseURL() const { return base_url_; }

 private:
  struct Answer {
    int status = 0;
    std::string body;
  };
  struct PollEnd {
    std::string status;
    PaymentResp payment{};  // the payment that decided it; no id when none did
    std::string detail{};   // the provider's reason
  };
  Result<Answer> Send(const std::string& method, const std::string& path, const std::string* body,
                      const std::string& idempotency_key) const;
  Result<std::string> Expect(Result<Answer> answer, std::initializer_list<int> ok,
                             const std::string& prefix) const;
  Result<std::string> CreateOrder(const OrderRequest& order, const std::string& key,
                                  std::string& raw) const;
  Result<std::string> GetOrderExpanded(const std::string& order_id) const;
  Result<std::string> CancelOrder(const std::string& order_id) const;
  Result<PaymentResp> GetPaymentByID(const std::string& payment_id) const;
  Result<std::string> SearchPaymentByExtRef(const std::string& reference) const;
  // One look at the order and its payments; a final state, or none.
  std::optional<PollEnd> Pass(const std::string& order_id, const std::string& reference) const;
  PollEnd PollUntilFinal(const checkout::CancelToken& cancel, const checkout::CancelToken& local,
                         const std::string& order_id, const std::string& reference) const;
  void ApplyCMRCashback(PayResult& result) const;

  config::MPagoConfig cfg_;
  std::string base_url_;
  Timing timing_;
  httpclient::Client http_;
  // The running charges' own tokens, which CancelRunning fires.
  mutable std::mutex mu_;
  mutable std::set<checkout::CancelToken*> running_;
};

// Whole pesos as decimal text; errors "amount requerido", "CLP no usa decimales",
// "amount inválido".
Result<std::string> ValidateAmount(std::string_view amount);
// Whether the first six digits (spaces removed) are one of the CMR card prefixes.
bool IsCMRBIN(std::string_view bin);
// The cashback refund of `transaction_amount` at `fraction`, halves away from zero.
int64_t CMRRefundAmount(double transaction_amount, double fraction);
// Escapes `s` for one path segment or query value: every byte but ASCII letters, digits and
// "-_~" (dots too, so that an id ".." cannot climb the path).
std::string EscapeComponent(std::string_view s);

}  // namespace pos::mpago
