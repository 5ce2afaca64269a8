#pragma once
// A figure field's rule as a view model carries it to the page, for the input's attributes
// (data-kind, data-most, data-minus, data-decimals) and its refusal's label.
#include "base/json.h"
#include "handler/common/screen/figures.h"

namespace pos::screen {

// {"Name": "tax_rate", "Label": "Tasa IVA", "Kind": "percent", "Most": 100, "Minus": false,
//  "Decimals": 2}
json::Value FigureModel(const FigureField& field);

}  // namespace pos::screen
