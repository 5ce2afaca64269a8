#pragma once
// What the Point client and the provider's orders and payments API exchange. Amounts are whole
// Chilean pesos.
#include <cstdint>
#include <optional>
#include <string>

namespace pos::mpago {

// The input of a charge; every member but the amount is optional.
struct CreateOrderReq {
  std::string amount;  // whole pesos as decimal digits
  std::string terminal_id{};
  std::string print_on_terminal{};
  std::string default_type{};
  std::string description{};
  // The checkout attempt this charge belongs to; empty starts a new one. Only a retry of the same
  // attempt passes the id again, so the provider answers it with the order already made.
  std::string attempt_id{};
};

// The body of an order creation.
struct OrderRequest {
  std::string type;  // "point"
  std::string external_reference;
  std::string amount;  // the one payment's amount, sent as a JSON string
  std::string terminal_id;
  std::string print_on_terminal;  // left out when empty
  std::string default_type;       // left out when empty
  std::string description;        // left out when empty
  std::string attempt_id;         // sent as the idempotency key, and part of the external reference
};

struct PaymentResp {
  std::string id;  // the provider's id: digits on the payments API, text on the orders API
  std::string status;
  std::string status_detail;
  double transaction_amount = 0;
  std::string payment_method_id;
  std::string payment_type_id;
  std::string first_six_digits;
  std::string first_eight_digits;
  std::string last_four_digits;
};

struct CMRRefundResult {
  int64_t amount = 0;
  std::string via;  // "order" or "payment"
  bool ok = false;
};

struct PayResult {
  std::string order_id;
  std::string external_reference;
  // "aprobado", "rechazado", "anulado", "revertido", "expirado" or "timeout".
  std::string status;
  std::string status_detail;  // the provider's reason, kept for a refused charge
  std::string payment_id;     // empty when no payment was found
  double transaction_amount = 0;
  std::string payment_method_id;
  std::string payment_type_id;
  std::string bin;
  std::string last_four_digits;
  std::optional<CMRRefundResult> cmr_refund;
};

}  // namespace pos::mpago
