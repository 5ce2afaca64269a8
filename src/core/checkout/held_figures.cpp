/*
 * Checks drawer cash and stock figures against their bounds. The figures stay long double
 * throughout, so one too large for 64 bits is compared and refused without being converted to an
 * integer.
 */
#include "core/checkout/held_figures.h"

#include <string>

#include "base/text.h"

namespace pos::checkout {

namespace {

// Takes only n of 0 or more: the cast would turn a negative into a huge number.
std::string Units(int64_t n) {
  return text::GroupDigits(static_cast<uint64_t>(n));
}

}  // namespace

Status CheckDrawerCash(long double hundredths) {
  // A NaN is no amount: refused with the negative ones.
  if (!(hundredths >= 0)) return Fail("el monto no puede ser negativo");
  if (hundredths > static_cast<long double>(kMaxDrawerCash.Value())) {
    return Fail("el monto está fuera de rango (máximo " + kMaxDrawerCash.CLPString() + ")");
  }
  return Ok();
}

Status CheckHeldUnits(long double units) {
  // Negated so that a NaN, which fails every ordering test, is refused here too.
  if (!(units >= 0)) return Fail("la cantidad no puede ser negativa");
  if (units > static_cast<long double>(kMaxHeldUnits)) {
    return Fail("la cantidad está fuera de rango (máximo " + Units(kMaxHeldUnits) + ")");
  }
  return Ok();
}

Status CheckMovedUnits(long double units) {
  const auto most = static_cast<long double>(kMaxHeldUnits);
  // Asks for being inside the range, so a NaN falls through to the refusal.
  if (units >= -most && units <= most) return Ok();
  return Fail("la cantidad está fuera de rango (de -" + Units(kMaxHeldUnits) + " a " +
              Units(kMaxHeldUnits) + ")");
}

}  // namespace pos::checkout
