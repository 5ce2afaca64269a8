#pragma once
// The counted quantities of a count sheet: reading them from the form and writing them back
// into the fields. A quantity is digits with at most one decimal comma ("4500", "3,2", ",5");
// a dot is refused with its own hint, since a till keyboard types "3.2" for what the sheet
// reads as "3,2".
#include <string>
#include <string_view>
#include <variant>

#include "server/http.h"
#include "service/count/inventory_count_service.h"

namespace pos::handler {

// The first invalid value met, in the order the fields were sent (body, then query).
struct InvalidQuantity {
  std::string value;
};

// Every field named "qty_<product id>" (first value only): trimmed, an empty one is 0.
std::variant<service::CountQuantities, InvalidQuantity> ParseQuantities(const server::Request& r);
// One trimmed value: the quantity, or nothing when it is not a quantity (negative, a dot, more
// than one comma, exponent, words).
std::optional<double> ParseQuantity(std::string_view trimmed);

// The redirect message after "Error:+", already query-escaped.
std::string QuantityErrorQuery(std::string_view value);
// The JSON error text.
std::string QuantityErrorText(std::string_view value);

// Shortest text that reads back as the same number, with a decimal comma ("3,2", "10").
std::string FormatQtyComma(double qty);

}  // namespace pos::handler
