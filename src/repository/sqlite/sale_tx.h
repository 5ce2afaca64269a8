#pragma once
// Joining a caller's transaction. The sale, its lines, payments, applied promotions, customer
// uses and outbox event can all be written inside one transaction of the transaction database:
// the caller begins it, hands it to each repository write and commits once, so a sale is stored
// whole or not at all.
//
//   auto lease = tx_db.Acquire();           // one connection for the whole sale
//   auto tx = (*lease)->Begin();            // BEGIN IMMEDIATE
//   sales.Create(*tx, sale);                // each write checks its own result
//   items.CreateBatch(*tx, sale.items);
//   ...
//   tx->Commit();                           // or let tx go out of scope to roll back
#include "base/error.h"
#include "platform/db/db.h"

namespace pos::sqlite {

// The caller's connection when `tx` is still open and was begun on `db`'s file; an error
// otherwise (a write must never land in the other database or outside any transaction).
Result<db::Conn*> CallerTxConn(const db::Database& db, db::Tx& tx);

}  // namespace pos::sqlite
