/*
 * Compares the total the cashier saw with the newly priced one, ignoring differences below a whole
 * peso.
 */
#include "core/checkout/shown_total.h"

namespace pos::checkout {

const Error& ErrShownTotalChanged() {
  static const Error err("El total cambió desde que se mostró");
  return err;
}

Status CheckShownTotal(const std::optional<money::Amount>& shown, const Command& priced) {
  if (!shown) return Ok();
  // Without a cart the total counts as zero.
  const money::Amount total = priced.cart ? priced.cart->total : money::Amount();
  if (total.Pesos() == shown->Pesos()) return Ok();
  return Fail(ErrShownTotalChanged());
}

}  // namespace pos::checkout
