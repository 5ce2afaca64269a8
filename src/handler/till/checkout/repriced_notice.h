#pragma once
// What a payment from a screen that showed an older price of the cart is told, when a change
// made elsewhere (the back office) re-priced the cart since: which promotions changed, and the
// total now ("La promoción 10% Descuento General ya no aplica: el total es ahora $4.500").
#include <string>

#include "service/cart/cart.h"

namespace pos::handler {

std::string RepricedNotice(const service::CartPrice& shown, const service::CartPrice& now);

}  // namespace pos::handler
