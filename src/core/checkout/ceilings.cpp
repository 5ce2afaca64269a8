/*
 * Holds a sale's figures against fixed ceilings, each ceiling itself still accepted; CheckCeilings
 * runs the checks over a whole cart and returns the first refusal.
 */
#include "core/checkout/ceilings.h"

#include <string>

namespace pos::checkout {

Status CheckLineQuantity(std::string_view product_name, int64_t quantity) {
  if (quantity <= kMaxLineQuantity) return Ok();
  // The figure is written out in the text, so it must change together with kMaxLineQuantity.
  return Fail("La cantidad de \"" + std::string(product_name) +
              "\" supera el máximo de 100.000 unidades por línea");
}

Status CheckSaleTotal(money::Amount total) {
  if (total <= kMaxSaleTotal) return Ok();
  return Fail("El total de la venta supera el máximo de " + kMaxSaleTotal.CLPString());
}

Status CheckTenderedAmount(money::Amount amount) {
  if (amount <= kMaxSaleTotal && amount >= -kMaxSaleTotal) return Ok();
  return Fail(kTenderedOutOfRange);
}

Status CheckCeilings(const Cart& cart) {
  for (const CartItem& item : cart.items) {
    if (auto st = CheckLineQuantity(item.product_name, item.quantity); !st) return st;
  }
  // A subtotal above the ceiling is refused even when a discount brings the total within it.
  if (auto st = CheckSaleTotal(cart.subtotal); !st) return st;
  return CheckSaleTotal(cart.total);
}

}  // namespace pos::checkout
