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
};

struct PaymentResp {
  int64_t id = 0;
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
  int64_t payment_id = 0;
  double transaction_amount = 0;
  std::string payment_method_id;
  std::string payment_type_id;
  std::string bin;
  std::string last_four_digits;
  std::optional<CMRRefundResult> cmr_refund;
};

}  // namespace pos::mpago
