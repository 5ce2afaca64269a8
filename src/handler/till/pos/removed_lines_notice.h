#pragma once
// What the till says about lines a catalogue import, a pull or a restore took out of the cart:
// "Se quitó del carrito "P2 CAT" (ya no está en el catálogo): el total es ahora $2.345".
#include <string>
#include <vector>

#include "domain/money/amount.h"

namespace pos::handler {

// `names` in cart order, at least one; `total` what the cart costs now; `promotions` the
// promotions that stopped or started to apply with it ("promoción 2x1 ya no aplica"), said
// after the lines.
std::string RemovedLinesNotice(const std::vector<std::string>& names, money::Amount total,
                               const std::vector<std::string>& promotions = {});

}  // namespace pos::handler
