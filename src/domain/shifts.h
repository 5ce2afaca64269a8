#pragma once
// A cashier's working period at one terminal and the amounts declared at closing.
#include <cstdint>
#include <optional>
#include <string>

#include "base/time.h"
#include "domain/enums.h"
#include "domain/money/amount.h"

namespace pos::domain {

struct Shift {
  std::string id;
  std::string terminal_id;
  std::string cashier_id;
  ShiftStatus status;
  money::Amount opening_cash;
  money::Amount closing_cash;
  money::Amount expected_cash;
  money::Amount total_sales;
  int64_t total_transactions = 0;
  Time opened_at;
  std::optional<Time> closed_at;  // absent while open
  std::string notes;
  std::optional<Time> synced_at;
};

struct ShiftPaymentDeclaration {
  std::string id;
  std::string shift_id;
  PaymentMethod method;
  money::Amount declared_amount;
  money::Amount actual_amount;
  Time created_at;
  Time updated_at;
};

}  // namespace pos::domain
