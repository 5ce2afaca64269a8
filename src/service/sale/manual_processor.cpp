/*
 * Checks that there is a cart with lines, has checkout::SettleTender judge the payments against
 * the cart total, and only then copies them into the result.
 */
#include "service/sale/manual_processor.h"

#include "core/checkout/tender.h"

namespace pos::service {

pos::Result<checkout::PaymentResult> SettlePayments(const checkout::Command& command) {
  if (!command.cart) return Fail(kNoCartToCharge);
  const checkout::Cart& cart = *command.cart;
  if (cart.items.empty()) return Fail(kCartIsEmpty);

  auto tender = checkout::SettleTender(cart.total, command.payments, command.change_confirmed);
  if (!tender) return std::unexpected(tender.error());

  checkout::PaymentResult result;
  result.payments.reserve(command.payments.size());
  for (const checkout::PaymentInput& in : command.payments) {
    checkout::ProcessedPayment p;
    p.method = in.method;
    p.amount = in.amount;
    p.reference = in.reference;
    result.payments.push_back(std::move(p));
  }
  // change_on is used as an index into result.payments. It names the right payment because the
  // loop keeps one entry per input in the same order; skipping or sorting there would move the
  // change to another one.
  if (tender->change_on) result.payments[*tender->change_on].change_given = tender->change;
  result.total_paid = tender->paid;
  result.change = tender->change;
  return result;
}

pos::Result<checkout::PaymentResult> ManualPaymentProcessor::Process(
    const checkout::CancelToken& /*cancel*/, const checkout::Command& command) {
  return SettlePayments(command);
}

}  // namespace pos::service
