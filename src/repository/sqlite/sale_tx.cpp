/*
 * Lends out the connection of a caller's open transaction only after checking that its file path
 * matches the repository's own database.
 */
#include "repository/sqlite/sale_tx.h"

namespace pos::sqlite {

Result<db::Conn*> CallerTxConn(const db::Database& db, db::Tx& tx) {
  if (!tx.Active()) return Fail("sql: transaction has already been committed or rolled back");
  if (!db) return Fail("sql: repository has no database");
  if (tx.conn().Path() != db.Path()) {
    return Fail("sql: transaction belongs to another database (" + tx.conn().Path() + ")");
  }
  return &tx.conn();
}

}  // namespace pos::sqlite
