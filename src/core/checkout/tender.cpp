/*
 * Adds up the payments, checks that they cover the total and works out the change. SettleTender
 * applies the cash and confirmation rules in turn and returns at the first failure. It does not
 * call CheckPaidSomething, so rows of $0 are the caller's to refuse.
 */
#include "core/checkout/tender.h"

#include <string>

#include "core/checkout/cart.h"
#include "core/checkout/ceilings.h"
#include "domain/enums.h"
#include "domain/payment_catalog.h"

namespace pos::checkout {

bool IsCashPayment(std::string_view method) {
  return method == domain::kPaymentMethodCash;
}

Status CheckPaidSomething(const PaymentInput& row) {
  if (!row.amount.IsZero()) return Ok();
  return Fail("El pago con " + domain::LookupPaymentMethod(row.method).label +
              " es de $0: escriba el monto o quite la fila");
}

Status CheckChangeFromCash(money::Amount change, money::Amount cash_received, bool any_cash) {
  if (!change.IsPositive()) return Ok();
  if (!any_cash) return Fail("el pago excede el total y no hay efectivo para dar vuelto");
  // For a total of $7.000, $5.000 by card and $5.000 in cash leave $3.000 of change, which the
  // cash covers. With $9.000 by card and $1.000 in cash the same change is refused.
  if (change <= cash_received) return Ok();
  return Fail("El vuelto (" + change.CLPString() + ") supera el efectivo recibido (" +
              cash_received.CLPString() + ")");
}

Status CheckChangeConfirmed(money::Amount change, bool confirmed) {
  // Change equal to the largest note still needs no confirmation.
  if (confirmed || change <= kLargestNote) return Ok();
  return Fail("El vuelto sería " + change.CLPString() + ": confirme el monto recibido");
}

pos::Result<Tender> SettleTender(money::Amount total, const std::vector<PaymentInput>& payments,
                                 bool change_confirmed) {
  Tender tender;
  money::Amount cash;
  // Empty until a cash row is seen, so it tells both whether there is cash and which row carries
  // the change.
  std::optional<size_t> last_cash;
  for (size_t i = 0; i < payments.size(); ++i) {
    const PaymentInput& in = payments[i];
    auto paid = tender.paid.CheckedAdd(in.amount);
    if (!paid) return Fail(Error::Wrap("pagos", ErrAmountOverflow()));
    tender.paid = *paid;
    if (!IsCashPayment(in.method)) continue;
    last_cash = i;
    auto received = cash.CheckedAdd(in.amount);
    if (!received) return Fail(Error::Wrap("pagos", ErrAmountOverflow()));
    cash = *received;
  }
  // Each payment is within the ceiling; their sum must be too, or the change could be as large.
  if (auto st = CheckTenderedAmount(tender.paid); !st) return std::unexpected(st.error());
  if (tender.paid < total) {
    return Fail("Pago insuficiente: faltan " + (total - tender.paid).CLPString());
  }
  auto change = tender.paid.CheckedSub(total);
  if (!change) return Fail(Error::Wrap("pagos", ErrAmountOverflow()));
  tender.change = *change;
  if (auto st = CheckChangeFromCash(tender.change, cash, last_cash.has_value()); !st) {
    return std::unexpected(st.error());
  }
  // Comes after the cash rule, so confirming never lets through change the cash cannot cover.
  if (auto st = CheckChangeConfirmed(tender.change, change_confirmed); !st) {
    return std::unexpected(st.error());
  }
  if (tender.change.IsPositive()) tender.change_on = last_cash;
  return tender;
}

}  // namespace pos::checkout
