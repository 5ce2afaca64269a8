#pragma once
// What a till's checkout can write into a sale, asked again of a sale that comes from elsewhere
// (the centre's intake from its tills, a restore): every door that takes sales in asks the same,
// so none keeps what another refuses. The bounds are the sale ceilings (ceilings.h) and the line
// arithmetic the checkout uses (line_math.h); every sum and product here is overflow-checked,
// since the figures come from outside.
//
// The reasons are Spanish and lower case: the caller puts its own words in front ("venta
// rechazada: ", "restaurando sales: fila 2, columna folio_number: ").
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "domain/sales.h"

namespace pos::checkout {

// A folio of a range: 1 or more. "folio N inválido (los folios empiezan en 1)".
Status CheckWrittenFolio(int64_t folio);
// Units on one line: 1 to kMaxLineQuantity.
// "la línea "NAME" lleva N unidades (de 1 a 100.000 por línea)".
Status CheckWrittenUnits(std::string_view product_name, int64_t quantity);
// One line: its units; its unit price and subtotal from $0 to the sale ceiling; the subtotal its
// unit price (everything on it included) times its units; a discount from $0 to the subtotal
// and the total the subtotal less the discount; a tax from $0 to the total.
Status CheckWrittenLine(const domain::SaleItem& line);
// The sale's own figures: subtotal and total from $0 to the sale ceiling, a tax from $0 to the
// total, each payment and its change from $0 to the ceiling. The lines are CheckWrittenLine's.
Status CheckWrittenSale(const domain::Sale& sale);

// A date-time as a till stores it: the database's text ("2026-03-01 10:00:00 -0300 -03", or
// its own UTC stamp "2026-03-01 13:00:00") or RFC 3339 ("2026-03-01T13:00:00Z"), of a day the
// calendar has and a time of that day. A bare date is no date-time. Errors: "falta la fecha y
// hora", "\"ayer\" no es una fecha y hora válida (como 2026-03-01 10:00:00)".
Status CheckWrittenTime(std::string_view text);

}  // namespace pos::checkout
