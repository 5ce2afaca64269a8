#pragma once
// The checkout's own copy of a cart, taken when the sale is paid: nothing the checkout does can
// reach the live cart, and the selling screen's assistant and preview fields stay behind.
#include "core/checkout/cart.h"
#include "service/cart/cart.h"

namespace pos::service {

// Children get their effective quantity (0 or less becomes 1) and keep their assistant step (the
// checkout checks each line's preparation by it); their price detail, the lines' pricing, the
// customer id, the composite context and the previews are not carried. No cart gives an empty
// checkout cart.
checkout::Cart SnapshotCart(const Cart* cart);
inline checkout::Cart SnapshotCart(const Cart& cart) {
  return SnapshotCart(&cart);
}

}  // namespace pos::service
