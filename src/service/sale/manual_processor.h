#pragma once
// Payment processors: the manual one checks the tendered amounts against the cart total and
// works out the change; it asks no terminal.
#include "core/checkout/ports.h"

namespace pos::service {

// What the cashier reads when a checkout comes without a cart, or with one without lines.
inline constexpr char kNoCartToCharge[] = "No hay carrito que cobrar";
inline constexpr char kCartIsEmpty[] = "Carrito vacío";

// The command's payments as they are stored when no terminal changes them: method, amount and
// reference as entered, the change on the last cash payment. kNoCartToCharge, kCartIsEmpty,
// then the payments against the cart's total as checkout::SettleTender has them: short, past the
// ceiling, with change larger than the cash received (none at all: nobody could hand it back),
// or with change past the largest note the command does not say was confirmed, is refused.
pos::Result<checkout::PaymentResult> SettlePayments(const checkout::Command& command);

class ManualPaymentProcessor : public checkout::PaymentProcessor {
 public:
  // SettlePayments.
  pos::Result<checkout::PaymentResult> Process(const checkout::CancelToken& cancel,
                                               const checkout::Command& command) override;
};

}  // namespace pos::service
