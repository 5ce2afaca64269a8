#pragma once
// What a payment from a screen that showed an older price of the cart is told, when a change
// made elsewhere (the back office) re-priced the cart since: which promotions changed, and the
// total now ("La promoción 10% Descuento General ya no aplica: el total es ahora $4.500").
#include <string>
#include <vector>

#include "service/cart/cart.h"

namespace pos::handler {

std::string RepricedNotice(const service::CartPrice& shown, const service::CartPrice& now);

// The promotions that stopped or started to apply from `shown` to `now` ("promoción X ya no
// aplica", "promoción Y ahora aplica"), and with `amounts` those whose discount changed
// ("promoción Z cambió").
std::vector<std::string> PromotionChanges(const service::CartPrice& shown,
                                          const service::CartPrice& now, bool amounts);

// What a method with its own price charges, against the cart's price with no method chosen:
// "Con Débito el total es $2.185 (5% Descuento Débito)", naming the promotions that make the
// difference.
std::string MethodTotalText(const std::string& label, const service::CartPrice& with_method,
                            const service::CartPrice& without);

}  // namespace pos::handler
