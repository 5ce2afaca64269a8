#pragma once
// The cells of a dump that hold money (hundredths of a peso) and what a restore takes in them.
// A price or a cost is never negative (nor is a product's tax rate outside 0 to 100 %); the
// figures of one sale stay within the sale ceiling (core/checkout/ceilings.h), as the till itself
// would have written them; the cash a shift opens or closes with is counted in one drawer and
// stays within the sale ceiling too, never negative; a shift's other figures add up many sales
// and only have to be whole numbers that fit 64 bits. A value refused here would
// otherwise go into the database as text or a real and make the product unsellable or a sale's
// figures absurd.
#include <string_view>

#include "base/error.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// Ok for a cell that is no money column of the schema, a null, or an acceptable amount.
// Errors: "el monto no es un número entero", "el monto no puede ser negativo", "el monto está
// fuera de rango (máximo $1.000.000.000)", "el monto está fuera de rango".
Status CheckMoneyCell(std::string_view table, std::string_view column, const DumpValue& value);

// A product's tax rate, as the till sells it (checkout::CheckWrittenTaxRate: 0 to 10000); Ok
// for any other cell and a null (read as 0). Errors: "la tasa no es un número entero" and
// CheckWrittenTaxRate's.
Status CheckTaxRateCell(std::string_view table, std::string_view column, const DumpValue& value);

}  // namespace pos::dump
