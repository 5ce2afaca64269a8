#include "service/sale/manual_processor.h"

#include <fmt/core.h>

namespace pos::service {

pos::Result<checkout::PaymentResult> ManualPaymentProcessor::Process(
    const checkout::CancelToken& /*cancel*/, const checkout::Command& command) {
  if (!command.cart) return Fail("cart is required");
  const checkout::Cart& cart = *command.cart;
  if (cart.items.empty()) return Fail("cart is empty");

  checkout::PaymentResult result;
  result.payments.reserve(command.payments.size());
  int64_t last_cash = -1;
  money::Amount sum;
  for (const checkout::PaymentInput& in : command.payments) {
    checkout::ProcessedPayment p;
    p.method = in.method;
    p.amount = in.amount;
    p.reference = in.reference;
    if (in.method == domain::kPaymentMethodCash) {
      last_cash = static_cast<int64_t>(result.payments.size());
    }
    auto next = sum.CheckedAdd(in.amount);
    if (!next) return Fail(Error::Wrap("pagos", checkout::ErrAmountOverflow()));
    sum = *next;
    result.payments.push_back(std::move(p));
  }

  if (sum < cart.total) {
    return Fail(fmt::format("Pago insuficiente: faltan {}", (cart.total - sum).CLPString()));
  }
  auto change = sum.CheckedSub(cart.total);
  if (!change) return Fail(Error::Wrap("pagos", checkout::ErrAmountOverflow()));
  if (change->IsPositive()) {
    if (last_cash < 0) return Fail("el pago excede el total y no hay efectivo para dar vuelto");
    result.payments[static_cast<size_t>(last_cash)].change_given = *change;
  }
  result.total_paid = sum;
  result.change = *change;
  return result;
}

}  // namespace pos::service
