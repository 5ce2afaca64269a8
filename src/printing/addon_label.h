#pragma once
// The text that names an add-on on paper, shared by the receipt and the kitchen order.
#include <string>

#include "domain/base_bars.h"
#include "domain/sales.h"

namespace pos::printing {

inline constexpr char kBaseBarsAddonID[] = "base-bars";

// The bar count and " base" for the base-bar add-on, the bar count and the name for another
// add-on that carries bars, else the name.
inline std::string AddonLabel(const domain::SaleItemAddon& a) {
  if (a.base_bar_units > 0) {
    std::string bars = domain::FormatBaseBars(a.base_bar_units);
    return a.addon_id == kBaseBarsAddonID ? bars + " base" : bars + " " + a.name;
  }
  return a.name;
}

}  // namespace pos::printing
