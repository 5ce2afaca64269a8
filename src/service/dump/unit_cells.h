#pragma once
// The cells of a dump that hold units of a product: what is in stock, a stock movement and a
// count, bounded as the stock and count screens bound them (core/checkout/held_figures.h). The
// till never keeps less than nothing in stock (a sale past it stops at 0).
#include <string_view>

#include "base/error.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// Ok for a cell that is no unit column of the schema, a null, or an acceptable figure.
// Stock and the stock before and after a movement: whole, checkout::CheckHeldUnits; a movement:
// whole, checkout::CheckMovedUnits; a count: any number (kilos have fractions),
// checkout::CheckHeldUnits.
// Errors: "la cantidad no es un número entero", "la cantidad no es un número", "la cantidad no
// puede ser negativa", "la cantidad está fuera de rango (máximo 1.000.000.000)", "la cantidad
// está fuera de rango (de -1.000.000.000 a 1.000.000.000)".
Status CheckUnitCell(std::string_view table, std::string_view column, const DumpValue& value);

}  // namespace pos::dump
