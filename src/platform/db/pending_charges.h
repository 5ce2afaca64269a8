#pragma once
// Card charges asked of a terminal and not yet dealt with (asked, approved, left without a
// sale) stay on record through whatever replaces the transaction data: a wipe, a full restore,
// "Restaurar copia". The money was taken, or may have been, and only a person closes the
// matter; what replaces the data adds its own charges beside them, never over them.
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/db/conn.h"

namespace pos::db {

inline constexpr std::string_view kCardChargesTable = "card_charges";
// The rows of card_charges not yet dealt with, as an SQL condition.
inline constexpr std::string_view kChargePendingWhere = "state IN ('asked', 'approved', 'unsold')";

// Empties `table` (a name from ListUserTables) for a replacement of the data: every row, but
// the pending charges of card_charges. Runs on the caller's transaction.
Status EmptyForReplacement(Conn& c, std::string_view table);
// The condition the rows a replacement brings into `table` must meet ("" for any row): in
// card_charges, an id not already kept.
std::string IncomingRowsWhere(std::string_view table);

}  // namespace pos::db
