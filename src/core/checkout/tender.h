#pragma once
// What a sale's payments must add up to before anything is charged or stored. Every door that
// takes payments reaches these through the payment processor, before any card terminal is
// asked, so no door gives back money a till could not hand out.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/checkout/records.h"
#include "domain/money/amount.h"

namespace pos::checkout {

// Whether a payment of this method is cash, the drawer's money: the only kind that gives change.
bool IsCashPayment(std::string_view method);

// A payment row is money received: one of $0 pays nothing, so no sale stores, prints or opens
// the drawer for it. "El pago con Efectivo es de $0: escriba el monto o quite la fila" (the
// method by its label).
Status CheckPaidSomething(const PaymentInput& row);

// Change comes from the drawer: the change a sale gives (its payments less its total) is paid
// out in cash, so it never exceeds the cash received in that sale. `any_cash` says whether a
// payment of the sale is cash at all.
// "el pago excede el total y no hay efectivo para dar vuelto" without a cash payment;
// "El vuelto ($3.800) supera el efectivo recibido ($1.000)" with too little cash.
Status CheckChangeFromCash(money::Amount change, money::Amount cash_received, bool any_cash);

// The largest note in circulation: no customer hands over so much more than a sale costs that
// the change passes it. A larger change is an amount mistyped (two amounts run together) unless
// the cashier confirmed it.
inline constexpr money::Amount kLargestNote = money::Amount::FromPesos(20000);

// "El vuelto sería $108.018.920: confirme el monto recibido" for a change above kLargestNote
// that the cashier did not confirm.
Status CheckChangeConfirmed(money::Amount change, bool confirmed);

// The payments of one sale against its total.
struct Tender {
  money::Amount paid;    // the sum of the payments
  money::Amount change;  // paid less the total, never negative
  // The payment that hands the change out: the last cash one; none when there is no change.
  std::optional<size_t> change_on;
};

// Fails with ErrAmountOverflow (wrapped) when the sum cannot be added up, kTenderedOutOfRange
// when it passes the sale ceiling, "Pago insuficiente: faltan $200" when it is short of the
// total, as CheckChangeFromCash when the change cannot be handed out in cash, and as
// CheckChangeConfirmed when the change is past the largest note and `change_confirmed` is false.
pos::Result<Tender> SettleTender(money::Amount total, const std::vector<PaymentInput>& payments,
                                 bool change_confirmed);

}  // namespace pos::checkout
