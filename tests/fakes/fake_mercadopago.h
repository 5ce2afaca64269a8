#pragma once
// The Mercado Pago orders and payments API on 127.0.0.1, holding one order at a time: the test
// sets the order's state, its payments and the statuses of the answers, then reads what the
// client sent through Requests(). It speaks two shapes: the older one (order `state`, numeric
// payment ids read at /v1/payments/{id}) and the current one (order `status`, text payment ids
// described inside the order with their `status` and `status_detail`).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"

namespace pos::fakes {

class FakeMercadoPago {
 public:
  struct Payment {
    int64_t id = 0;
    std::string status = "approved";
    std::string status_detail;  // empty: "accredited" for an approved payment
    double transaction_amount = 0;
    std::string payment_type_id = "credit_card";
    std::string first_six_digits;
    std::string first_eight_digits;
    std::string last_four_digits;
  };

  FakeMercadoPago();

  bool Start() { return http_.Start(); }
  std::string BaseURL() const { return http_.BaseURL(); }
  std::vector<SeenRequest> Requests() const { return http_.Requests(); }
  std::vector<SeenRequest> RequestsTo(const std::string& path) const {
    return http_.RequestsTo(path);
  }

  // The id the next created order gets (default "ORD-1").
  void SetOrderID(const std::string& id);
  // The created order's state (default "created") and the payments it lists. A new order id
  // starts an order that lists no payment yet.
  void SetOrderState(const std::string& state);
  void SetPayment(const Payment& payment, bool listed_in_order = true);
  // The payment found by the search by reference (0: none).
  void SetSearchResult(int64_t payment_id);
  // Answer status of a route ("create", "order", "cancel", "order-refund", "payment-refund").
  void SetStatus(const std::string& route, int status);
  // What a cancel does: the order becomes "canceled" (default), or, when `paid_meanwhile`,
  // the cancel is refused (409) and the listed payment is found approved.
  void SetCancelRaces(bool paid_meanwhile);
  // Order answers in the current shape; a listed payment's id becomes "PAY01JS2V6CM8KJ0EC4H5<id>"
  // and the payments API no longer knows it.
  void SetCurrentShape(bool current);
  // The order's `status_detail` (the current shape's reason for a failed order).
  void SetOrderDetail(const std::string& detail);
  // Honour idempotency keys as the provider does: a creation with a key already seen answers
  // the order made with it. With `id_prefix`, each new key makes a new order "<prefix><n>",
  // which becomes the order the other setters act on; every order made stays readable.
  void SetHonoursKeys(const std::string& id_prefix);
  // The state of one order made under SetHonoursKeys.
  void SetOrderStateOf(const std::string& order_id, const std::string& state);
  // The orders made so far under SetHonoursKeys.
  std::vector<std::string> OrdersMade() const;
  // Order reads so far.
  int OrderReads() const;
  // JSON members (a raw object) laid over every order answer, created or read: the QR tests'
  // payments, reference and type.
  void SetOrderMembers(const std::string& raw_object);
  // The point of sale answered at /pos/{id}, and the results of /pos?store_id= (raw JSON).
  void SetPOS(const std::string& id, const std::string& raw_object);
  void SetStorePOS(const std::string& store_id, const std::string& raw_results);

 private:
  int StatusOf(const std::string& route, int otherwise) const;
  std::string StateOf(const std::string& order_id) const;

  FakeHttpServer http_;
  mutable std::mutex mu_;
  std::string order_id_ = "ORD-1";
  bool created_ = false;
  std::string state_ = "created";
  std::map<int64_t, Payment> payments_;
  std::vector<int64_t> listed_;
  int64_t search_result_ = 0;
  std::map<std::string, int> statuses_;
  bool paid_meanwhile_ = false;
  int order_reads_ = 0;
  std::string order_members_ = "{}";
  std::map<std::string, std::string> pos_;
  std::map<std::string, std::string> store_pos_;
  bool current_shape_ = false;
  std::string order_detail_;
  bool honours_keys_ = false;
  std::string id_prefix_;
  std::map<std::string, std::string> keyed_;  // idempotency key → order id
  std::vector<std::string> made_;
  std::map<std::string, std::string> states_of_;
};

}  // namespace pos::fakes
