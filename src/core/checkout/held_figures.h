#pragma once
// The bounds of the figures a shop keeps besides its sales: the cash counted in one drawer and
// the units of one product held in stock, moved at once or counted. Every door asks these same
// checks: the shift forms and the stock and count screens before they store a figure, and every
// file that brings one back (a JSON restore, "Restaurar copia", an earlier installation's file),
// so a figure a form stored always comes back and a file never brings one a form would refuse.
#include <cstdint>

#include "base/error.h"
#include "core/checkout/ceilings.h"
#include "domain/money/amount.h"

namespace pos::checkout {

// No drawer holds more cash than one sale may take.
inline constexpr money::Amount kMaxDrawerCash = kMaxSaleTotal;
// The most units of one product a shop holds, moves or counts at once. Stock is kept in the
// product's own unit (grams of ice cream, a warehouse's boxes), so it goes well past the units
// of one sale line, but never near 10^9: a stock of 10^12 is a slip of the finger or a forged
// file, and taken it would run through the stock pages, the counts' differences and their
// e-mails.
inline constexpr int64_t kMaxHeldUnits = 1'000'000'000;

// Cash in hundredths, $0 to kMaxDrawerCash (a value past 64 bits included, as a file can carry
// one). Errors: "el monto no puede ser negativo", "el monto está fuera de rango (máximo
// $1.000.000.000)".
Status CheckDrawerCash(long double hundredths);
inline Status CheckDrawerCash(money::Amount cash) {
  return CheckDrawerCash(static_cast<long double>(cash.Value()));
}

// Units held in stock or counted: 0 to kMaxHeldUnits, fractions allowed (kilos are counted with
// them). Errors: "la cantidad no puede ser negativa", "la cantidad está fuera de rango (máximo
// 1.000.000.000)".
Status CheckHeldUnits(long double units);
// Units moved in or out at once: within ± kMaxHeldUnits. Error: "la cantidad está fuera de
// rango (de -1.000.000.000 a 1.000.000.000)".
Status CheckMovedUnits(long double units);

}  // namespace pos::checkout
