#pragma once
// The Mercado Pago QR client: creates a QR payment order for the till's point of sale (whose
// fixed code the customer scans in the default "static" mode), then follows it until it is
// paid, expires or is cancelled, or until the order time passes. Every order it creates and
// every final state it sees goes to the state store.
//
// A wait that ends without payment (the caller's cancellation, the order time, an expired
// order) cancels the order at the provider and looks once more, so that a customer cannot pay
// an order nobody waits for, and an order paid meanwhile is still taken as paid. Built once and
// shared by every request thread; it holds no mutable state.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"
#include "config/config.h"
#include "platform/httpclient/httpclient.h"
#include "repository/sqlite/mpqr_order_state_store.h"

namespace pos::mpqr {

struct CreateQROrderRequest {
  int64_t amount = 0;  // whole pesos
  std::string external_ref;
  std::string description;
  std::string idempotency_key;
  std::string external_pos_id;
  std::string mode;
  std::chrono::nanoseconds timeout{0};  // 0 or less: none
};

struct Payment {
  std::string id;  // raw JSON text
  std::string status;
  std::string status_detail;
};

struct Order {
  std::string id, type, state, description, external_reference;
  std::string qr_data, emv;
  std::vector<Payment> transaction_payments;  // transactions.payments
  std::vector<Payment> payments;
};

struct POS {
  std::string id;  // raw JSON text
  std::string external_id;
  std::string store_id;  // raw JSON text
  std::string name, site_id;
  std::string category;  // raw JSON text
  std::string external_store_id;
};

using OrderState = sqlite::MPQROrderState;

class StateStore {
 public:
  virtual ~StateStore() = default;
  virtual Status Upsert(const OrderState& state) = 0;
};

class SQLStateStore final : public StateStore {
 public:
  explicit SQLStateStore(db::TxDB db) : store_(std::move(db)) {}
  Status Upsert(const OrderState& state) override { return store_.Upsert(state); }

 private:
  sqlite::MPQROrderStateStore store_;
};

struct Timing {
  std::chrono::milliseconds poll_interval{2000};
  std::chrono::milliseconds request_timeout{20000};
};

// A new checkout attempt's id: 16 random hex digits. Each authorization is one attempt; only a
// retry of that same attempt may send its reference and key again.
std::string NewAttemptID();
// "<prefix>-" and a new attempt id: a key no other call sends.
std::string RandomKey(std::string_view prefix);

// "aprobado", "expirado", "cancelado", or empty while the order is not final.
std::string OrderStatus(const Order& order);

// The wait for an order ended before the order was final (time limit, or nobody waits any
// more), and looking once more found it unpaid: whether the customer paid is not known for sure.
const Error& ErrNotConfirmed();

class Client {
 public:
  Client(config::MPQRConfig cfg, std::shared_ptr<StateStore> store = nullptr, Timing timing = {});

  // Errors: "mercado pago qr: monto inválido", the point-of-sale lookup's, "crear orden qr: %w".
  Result<Order> CreateQROrder(const CancelToken& cancel, const CreateQROrderRequest& request,
                              std::string* raw = nullptr) const;
  // The order once paid. Errors: "mercado pago qr: orden expirada", "mercado pago qr: orden
  // cancelada", and, recognisable as ErrNotConfirmed(), "mercado pago qr: se agotó el tiempo de
  // espera" and "context canceled".
  Result<Order> WaitForFinalOrder(const CancelToken& cancel, const std::string& order_id) const;
  Result<Order> GetOrder(const CancelToken& cancel, const std::string& order_id,
                         std::string* raw = nullptr) const;
  Result<std::string> ResolveExternalPOSID(const CancelToken& cancel) const;
  Result<POS> GetPOSByID(const CancelToken& cancel, const std::string& id,
                         std::string* raw = nullptr) const;
  // The first point of sale of the store.
  Result<POS> SearchPOSByStoreID(const CancelToken& cancel, const std::string& store_id,
                                 std::string* raw = nullptr) const;

  config::MPQRConfig Config() const { return cfg_; }
  std::string BaseURL() const;
  std::string OrderMode() const;
  std::chrono::nanoseconds OrderTimeout() const;

 private:
  struct Answer {
    int status = 0;
    std::string body;
  };
  Result<Answer> DoJSON(const CancelToken& cancel, const std::string& method,
                        const std::string& path, const std::string* body,
                        const std::string& idempotency_key,
                        std::chrono::nanoseconds limit = std::chrono::nanoseconds(0)) const;
  // The final look of a wait that ends unpaid; the paid order, or none.
  std::optional<Order> CancelAndLookAgain(const std::string& order_id) const;
  void PersistOrderState(const Order& order, const std::string& raw, const std::string& status,
                         int64_t amount) const;

  config::MPQRConfig cfg_;
  std::shared_ptr<StateStore> store_;
  Timing timing_;
  httpclient::Client http_;
};

}  // namespace pos::mpqr
