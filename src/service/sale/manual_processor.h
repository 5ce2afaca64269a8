#pragma once
// Payment processors: the manual one checks the tendered amounts against the cart total and
// works out the change; it asks no terminal.
#include "core/checkout/ports.h"

namespace pos::service {

class ManualPaymentProcessor : public checkout::PaymentProcessor {
 public:
  // "cart is required", "cart is empty", "Pago insuficiente: faltan $1.123" (the shortfall in whole
  // pesos); more than the total without any cash payment is refused ("el pago excede el total y no
  // hay efectivo para dar vuelto"): nobody could hand the change back. Otherwise the last cash
  // payment carries the change.
  pos::Result<checkout::PaymentResult> Process(const checkout::CancelToken& cancel,
                                               const checkout::Command& command) override;
};

}  // namespace pos::service
