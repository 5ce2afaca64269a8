#pragma once
// One entry of the payment-method catalogue (also a row of the payment-method table).
#include <cstdint>
#include <string>

#include "domain/enums.h"

namespace pos::domain {

struct PaymentMethodInfo {
  std::string id;        // empty for the built-in entries
  PaymentMethod method;  // column "code"
  std::string label;
  PaymentTerminal terminal;
  bool requires_reference = false;
  std::string color;
  std::string icon;
  int64_t sort_order = 0;
  bool quick_access = false;
  bool is_active = false;

  // The entry's own terminal, without a catalogue look-up.
  bool UsesPaymentTerminal() const { return !terminal.empty(); }
};

}  // namespace pos::domain
