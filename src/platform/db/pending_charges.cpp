/*
 * Clears a table and filters its incoming rows; emptying must come first, or settled charges would
 * block incoming ones with the same id.
 */
#include "platform/db/pending_charges.h"

#include "platform/db/identifier.h"
#include "platform/db/table_rows.h"

namespace pos::db {

Status EmptyForReplacement(Conn& c, std::string_view table) {
  if (table != kCardChargesTable) return DeleteAllRows(c, table);
  // A row with a NULL state stays too, since NOT NULL is not true.
  return c.Exec("DELETE FROM " + QuoteIdentifier(table) + " WHERE NOT (" +
                std::string(kChargePendingWhere) + ")");
}

std::string IncomingRowsWhere(std::string_view table) {
  if (table != kCardChargesTable) return {};
  return "id NOT IN (SELECT id FROM main." + QuoteIdentifier(table) + ")";
}

}  // namespace pos::db
