#pragma once
// The cells of a dump that hold units of a product: what is in stock, a stock movement and a
// count. The till never keeps less than nothing in stock (a sale past it stops at 0), and no
// figure of one product goes past the line ceiling (core/checkout/ceilings.h): a stock of
// -10^18 or a count of 10^15 is a forged file, and taken it would run through the stock pages,
// the counts' differences and their e-mails.
#include <string_view>

#include "base/error.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// Ok for a cell that is no unit column of the schema, a null, or an acceptable figure.
// Stock and the stock before and after a movement: whole, 0 to 100.000; a movement: whole,
// -100.000 to 100.000; a count: any number (kilos have fractions), 0 to 100.000.
// Errors: "la cantidad no es un número entero", "la cantidad no es un número", "la cantidad no
// puede ser negativa", "la cantidad está fuera de rango (máximo 100.000)", "la cantidad está
// fuera de rango (de -100.000 a 100.000)".
Status CheckUnitCell(std::string_view table, std::string_view column, const DumpValue& value);

}  // namespace pos::dump
