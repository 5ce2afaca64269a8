#pragma once
// Payment processors: the manual one checks the tendered amounts against the cart total and
// works out the change; it asks no terminal.
#include "core/checkout/ports.h"

namespace pos::service {

class ManualPaymentProcessor : public checkout::PaymentProcessor {
 public:
  // "cart is required", "cart is empty", then the payments against the cart's total as
  // checkout::SettleTender has them: short, past the ceiling, or with change larger than the cash
  // received (none at all: nobody could hand it back) is refused. Otherwise the last cash payment
  // carries the change.
  pos::Result<checkout::PaymentResult> Process(const checkout::CancelToken& cancel,
                                               const checkout::Command& command) override;
};

}  // namespace pos::service
