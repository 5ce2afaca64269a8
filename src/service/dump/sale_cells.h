#pragma once
// The sales a restore takes: only what a till writes (core/checkout/till_writes.h), as it
// already takes only the money cells a till writes (money_cells.h). A sale has a folio of 1 or
// more that no other sale of its till and document type carries; a line has 1 to 100.000 units.
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/db/conn.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// Ok for a row a till could have written (and any row of another table); otherwise the refusal,
// with `column` set to the cell it is about. A sale's folio is required, so every sales row is
// written (none is skipped as naming no column): CheckRepeatedFolios counts on it.
// Errors: "falta el folio", "el folio no es un número entero", "la cantidad no es un número
// entero" and those of CheckWrittenFolio and CheckWrittenUnits.
Status CheckSaleRow(std::string_view table, const DumpRow& row, std::string& column);

// On the restoring connection, once every row is in a `sales` table emptied before the restore
// (so a sale's rowid is its row in the dump): the first sale whose folio an earlier sale of the
// same till carries under the same document type. A sale's type is that of its receipt rows in
// sync_received when `with_receipts` and they name one; otherwise it may be any type and meets
// every sale of its till and folio. Error: "restaurando sales: fila N, columna folio_number: el
// folio F de la caja T ya está en la fila M".
Status CheckRepeatedFolios(db::Conn& conn, bool with_receipts);

}  // namespace pos::dump
