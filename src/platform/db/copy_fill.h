#pragma once
// Refilling a live database from a copy of it (a file BackupSQLite wrote): the copy is attached
// to the connection and each table of the live database gets the rows of the copy's table of
// the same name, in the columns both have. This undoes a wipe or a restore from the safety copy
// taken before it, whatever columns were added since the copy was made.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/db/conn.h"

namespace pos::db {

// Outside a transaction: the copy at `path` attached under its own schema name. Errors:
// "abriendo la copia %s: %w" (caused by ErrNotACopy()).
Status AttachCopy(Conn& c, const std::string& path);
// Outside a transaction: the attached copy let go.
Status DetachCopy(Conn& c);
// Inside the caller's write transaction, foreign keys off: every user table of the live
// database emptied and filled from the attached copy's table of that name (a table the copy
// lacks stays empty). Returns the rows inserted. Errors: "abriendo la copia %s: %w" when the
// file cannot be read as a database and "la copia no es una copia de %s" when the two share no
// table (both caused by ErrNotACopy()), "restaurando %s: %w" (a row refused as CopyTableRows
// names it).
Result<int64_t> RefillFromAttachedCopy(Conn& c);

// The cause of a refill refused because the file is no copy of the database.
const Error& ErrNotACopy();

// Inside the caller's write transaction: the rows of `schema`.`table` (an attached file) added to
// main's table of that name, in the columns `columns` (quoted and joined by ", "), those `where`
// (an SQL condition, empty for all) lets through. Nothing is dropped: a row the table's
// constraints refuse (a key another row already holds, a missing value) refuses the whole copy,
// which then adds nothing, naming the row by its place in the file (from 1, in rowid order)
// and why (RowRefusalReason; SQLite's text goes to the log): "fila 3: su clave ya está en otra
// fila (id)", "fila 2: falta el valor obligatorio de la columna name"; any other failure comes
// back as it is. Returns the rows added.
Result<int64_t> CopyTableRows(Conn& c, std::string_view schema, std::string_view table,
                              const std::string& columns, std::string_view where = {});

}  // namespace pos::db
