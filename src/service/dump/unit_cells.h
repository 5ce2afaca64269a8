#pragma once
// The cells of a dump that hold units of a product: what is in stock, a stock movement and a
// count. The till never keeps less than nothing in stock (a sale past it stops at 0). Stock is
// held in the product's own unit (grams of ice cream, a warehouse's boxes), so it goes well past
// the 100.000 units of one sale line (core/checkout/ceilings.h), but never near 10^9: a stock of
// -10^18 or a count of 10^15 is a forged file, and taken it would run through the stock pages,
// the counts' differences and their e-mails.
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// The most units of one product a shop holds, moves or counts at once.
inline constexpr int64_t kMaxHeldUnits = 1'000'000'000;

// Ok for a cell that is no unit column of the schema, a null, or an acceptable figure.
// Stock and the stock before and after a movement: whole, 0 to kMaxHeldUnits; a movement:
// whole, within ± kMaxHeldUnits; a count: any number (kilos have fractions), 0 to kMaxHeldUnits.
// Errors: "la cantidad no es un número entero", "la cantidad no es un número", "la cantidad no
// puede ser negativa", "la cantidad está fuera de rango (máximo 1.000.000.000)", "la cantidad
// está fuera de rango (de -1.000.000.000 a 1.000.000.000)".
Status CheckUnitCell(std::string_view table, std::string_view column, const DumpValue& value);

}  // namespace pos::dump
