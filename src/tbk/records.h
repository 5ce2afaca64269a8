#pragma once
// What the card-terminal bridge and this system exchange. Amounts are whole pesos. Members the
// bridge leaves out read as empty; date-times are absent when the bridge sends none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"

namespace pos::tbk {

struct SaleRequest {
  int64_t amount = 0;
  std::string ticket{};
  bool send_voucher = false;
  bool send_status = false;
};

// A sale for one of several merchants sharing the pinpad; a zero commerce code is not sent.
struct MulticodeSaleRequest {
  int64_t amount = 0;
  std::string ticket{};
  bool send_voucher = false;
  bool send_status = false;
  int64_t commerce_code = 0;
};

struct RefundRequest {
  int64_t operation_id = 0;
};

struct DetailsRequest {
  bool print_on_pos = false;
};

struct SaleResponse {
  std::string raw_response{};
  std::string function_code{};
  int64_t response_code = 0;
  std::string response_message{};
  bool success = false;
  int64_t commerce_code = 0;
  std::string terminal_id{};
  std::string ticket{};
  std::string authorization_code{};
  int64_t amount = 0;
  int64_t shares_number = 0;
  int64_t shares_amount = 0;
  int64_t last4_digits = 0;
  int64_t operation_number = 0;
  std::string card_type{};
  std::optional<Time> accounting_date{};
  std::string account_number{};
  std::string card_brand{};
  std::optional<Time> real_date{};
  int64_t employee_id = 0;
  int64_t tip = 0;
  std::vector<std::string> voucher{};  // the printed voucher, one line each
};

struct RefundResponse {
  std::string raw_response{};
  std::string function_code{};
  int64_t response_code = 0;
  std::string response_message{};
  bool success = false;
  int64_t commerce_code = 0;
  std::string terminal_id{};
  std::string authorization_code{};
  int64_t operation_id = 0;
};

struct CloseResponse {
  std::string function_code{};
  int64_t response_code = 0;
  std::string response_message{};
  bool success = false;
  int64_t commerce_code = 0;
  std::string terminal_id{};
};

struct TotalsResponse {
  std::string function_code{};
  int64_t response_code = 0;
  std::string response_message{};
  bool success = false;
  int64_t tx_count = 0;
  int64_t tx_total = 0;
};

struct DetailResponse {
  std::string function_code{};
  int64_t response_code = 0;
  bool success = false;
  std::string ticket{};
  std::string authorization_code{};
  int64_t amount = 0;
  int64_t last4_digits = 0;
  int64_t operation_number = 0;
  std::string card_type{};
  std::optional<Time> accounting_date{};
  std::string account_number{};
  std::string card_brand{};
  std::optional<Time> real_date{};
  int64_t employee_id = 0;
  int64_t tip = 0;
  int64_t shares_amount = 0;
  int64_t shares_number = 0;
};

// The bridge's own view of the pinpad.
struct HealthResponse {
  std::string status{};
  bool port_open = false;
  bool polling = false;
  std::string port{};
  int64_t commerce_code = 0;
  std::string terminal_id{};
  std::string error{};
};

struct PollResponse {
  bool ok = false;
  std::string error{};
  std::string code{};
};

// The body of the bridge's failure answers.
struct ErrorResponse {
  std::string error{};
  std::string code{};
  std::string details{};
};

// One progress report of the pinpad during a payment.
struct IntermediateEvent {
  Time time{};
  int64_t response_code = 0;
  std::string response_message{};
};

}  // namespace pos::tbk
