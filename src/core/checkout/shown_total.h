#pragma once
// What the cashier last saw is what is charged: a payment that names the total its screen
// showed is refused when the checkout, pricing the cart at that moment, arrives at another one
// (a promotion's hour passed, the catalogue or the promotions changed, another till took a
// promotion's last use). Whole pesos on both sides, as the screen shows them.
#include "base/error.h"
#include "core/checkout/records.h"

namespace pos::checkout {

// "El total cambió desde que se mostró"; compare with Is(). The door that named the total says
// what changed.
const Error& ErrShownTotalChanged();

// Ok when `shown` is absent or `priced` (the command as the pricing steps left it) costs it.
Status CheckShownTotal(const std::optional<money::Amount>& shown, const Command& priced);

}  // namespace pos::checkout
