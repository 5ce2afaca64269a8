#pragma once
// A catalogue import replaces the catalogue's products, but a product this server sold or moved
// in stock is part of its history: its sale lines and stock movements point at it, and without
// it the till's own databases would no longer restore. Such a product is never deleted by an
// import: when the new catalogue leaves it out it stays, switched off (is_active 0), and so does
// its category when that went too. Products without sales or stock history go as before.
//
// Both steps run on the master database's connection inside the import's open transaction;
// what they keep lives in temporary tables of that connection until PutBack drops them.
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "platform/db/conn.h"
#include "platform/db/pool.h"

namespace pos::dump {

// The ids of the products the sale lines of `tx` name (none without a database).
Result<std::set<std::string>> SoldProductIDs(const db::TxDB& tx);

// Before the products are emptied: copies of those with stock history or named in `sold`, and
// of their categories.
Status HoldProductsWithHistory(db::Conn& mt, const std::set<std::string>& sold);
// Before a full restore empties them: copies of every product and category, since which of them
// have history is known only once the restore's own sales and movements are read.
Status HoldEveryProduct(db::Conn& mt);

// Once the import's rows are in: each held product the import left out is put back switched
// off (only those in `history`, when given), with its category when the import left that out
// too (switched off as well). Gives the names of the products put back, in name order.
Result<std::vector<std::string>> PutBackProductsWithHistory(
    db::Conn& mt, const Time& now, const std::set<std::string>* history = nullptr);

// What the owner reads after an import that put products back, to follow its own message:
// " 1 producto con ventas o historial de stock quedó desactivado en vez de eliminarse: "Maní"."
// (a few names, then how many more); empty when none was.
std::string KeptProductsNote(const std::vector<std::string>& names);

}  // namespace pos::dump
