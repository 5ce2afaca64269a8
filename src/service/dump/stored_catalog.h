#pragma once
// The master data a database is about to take in whole (a pair of safety copies put back, the
// single file of an earlier installation), asked what a JSON restore asks of the same cells as
// they arrive (money_cells.h, unit_cells.h): a price or a cost the till could sell (never
// negative, within the sale ceiling), a tax rate of 0 to 100 %, stock and counts within the line
// ceiling, promotions within their bounds, names and other texts as the records hold them
// (text_cells.h, the names rewritten in their normal form). A product the till cannot sell as its
// checkout writes sales would make sales that no door takes back.
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/db/conn.h"

namespace pos::dump {

// On the connection about to commit them, inside its write transaction, once every row is in.
// The first refusal names the table, its row (its rowid: the row in the source, the tables being
// emptied before they were filled) and the column, as "restaurando products: fila 28, columna
// price: el monto no puede ser negativo".
Status CheckStoredCatalog(db::Conn& conn);

// Every promotion row as checkout::CheckPromotion bounds it, with its validity dates ones that
// exist and its cells of the kinds the till reads: "restaurando promotions: fila 2, columna
// value: el porcentaje 250 está fuera de rango (de 0 a 100)". Part of CheckStoredCatalog; a
// restore that takes in promotions asks it on its own.
Status CheckStoredPromotions(db::Conn& conn);

// The same asked of `columns` of `table` (the stored sales' shifts, their drawer cash).
Status CheckStoredCells(db::Conn& conn, std::string_view table,
                        std::span<const std::string_view> columns);

}  // namespace pos::dump
