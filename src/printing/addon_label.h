#pragma once
// The text that names an add-on on paper, shared by the receipt and the kitchen order.
#include <cstdint>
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

// An add-on's row as a person reads it under a line of `line_quantity` units. The stored counts
// (bars and quantity) are the whole line's, so they are never multiplied again: when they share
// out evenly the row says what each unit gets, "c/u" behind it; otherwise the whole line's,
// without a multiplier. Bars are the amount of an add-on that carries them: no quantity beside.
// With `count_in_column` the row's quantity is printed in a column of its own (a priced row of
// the receipt), so the text leaves it out.
inline std::string AddonRowText(const domain::SaleItemAddon& a, int64_t line_quantity,
                                bool count_in_column = false) {
  const int64_t units = line_quantity > 1 ? line_quantity : 1;
  if (a.base_bar_units > 0) {
    if (units == 1 || a.base_bar_units % units != 0) return AddonLabel(a);
    domain::SaleItemAddon each = a;
    each.base_bar_units = a.base_bar_units / units;
    return AddonLabel(each) + " c/u";
  }
  if (count_in_column) return a.name;
  if (units > 1 && a.quantity > 0 && a.quantity % units == 0) {
    const int64_t per_unit = a.quantity / units;
    return (per_unit > 1 ? std::to_string(per_unit) + "x " : std::string()) + a.name + " c/u";
  }
  return a.quantity > 1 ? std::to_string(a.quantity) + "x " + a.name : a.name;
}

}  // namespace pos::printing
