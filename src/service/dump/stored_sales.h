#pragma once
// The sales a database is about to take in whole (a JSON restore, a pair of safety copies put
// back, the single file of an earlier installation), asked before anything is kept what the
// till's own checkout writes: each sale with its lines, add-ons, payments and promotions as
// checkout::CheckWrittenSale takes them, their ids as checkout::CheckSaleIds, every date of a sale,
// its lines, its payments and the shifts as a till stamps them (checkout::CheckWrittenTime), every
// line, add-on, payment and applied promotion under a sale (or line) of the same rows, and no folio
// twice (CheckRepeatedFolios). A sale the till could not read back breaks its history, its receipt
// and the exports, so a restore that holds one keeps nothing.
#include "base/error.h"
#include "platform/db/conn.h"
#include "platform/db/table_sets.h"

namespace pos::dump {

// On the connection about to commit them, inside its write transaction, once every row is in
// the tables of `main`, each emptied before it was filled (so a row's rowid is its row in the
// source). The sales are read one at a time: memory stays flat however many the file holds.
// A receipt table (sync_received), when the database has one, gives the sales' document types.
// The first refusal names the table, its row and the column, as "restaurando sales: fila 3,
// columna created_at: \"ayer\" no es una fecha y hora válida (como 2026-03-01 10:00:00)";
// a cell the till could not read back is "falta el monto", "el monto no es un número entero",
// "la cantidad no es un número entero", ...; a part under no sale "restaurando payments: fila
// 4, columna sale_id: el pago es de la venta "s-9", que no está entre las filas de sales".
// `missing`, when given, names the columns the source lacked (an earlier installation's file):
// they hold their defaults, so the checks that need one are skipped (a payment without its
// change is no payment without change), and a repeated folio is not sought without the folio
// or the till.
Status CheckStoredSales(db::Conn& conn, const db::MissingColumns* missing = nullptr);

}  // namespace pos::dump
