/*
 * Filters a list of payment methods by asking the service about each one.
 */
#include "core/checkout/offered_methods.h"

#include <algorithm>

namespace pos::checkout {

std::vector<domain::PaymentMethodInfo> OfferedMethods(
    Service* sales, std::vector<domain::PaymentMethodInfo> methods) {
  if (!sales) return methods;
  std::erase_if(methods, [&](const domain::PaymentMethodInfo& m) {
    // A refusal converts to false and drops the entry; its message is discarded.
    return !sales->CheckPaymentMethod(m.method);
  });
  return methods;
}

}  // namespace pos::checkout
