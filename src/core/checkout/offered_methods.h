#pragma once
// The payment methods a cashier is offered: the quick buttons, "Otros pagos" and every payment
// form's list hold only what this till can take, so none offers a method the checkout would
// refuse before any terminal is asked.
#include <vector>

#include "core/checkout/ports.h"
#include "domain/payments.h"

namespace pos::checkout {

// The entries of `methods`, in order, that `sales` takes (Service::CheckPaymentMethod); all of
// them when there is no service.
std::vector<domain::PaymentMethodInfo> OfferedMethods(
    Service* sales, std::vector<domain::PaymentMethodInfo> methods);

}  // namespace pos::checkout
