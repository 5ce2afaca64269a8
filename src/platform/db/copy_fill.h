#pragma once
// Refilling a live database from a copy of it (a file BackupSQLite wrote): the copy is attached
// to the connection and each table of the live database gets the rows of the copy's table of
// the same name, in the columns both have. This undoes a wipe or a restore from the safety copy
// taken before it, whatever columns were added since the copy was made.
#include <cstdint>
#include <string>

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
// table (both caused by ErrNotACopy()), "restaurando %s: %w".
Result<int64_t> RefillFromAttachedCopy(Conn& c);

// The cause of a refill refused because the file is no copy of the database.
const Error& ErrNotACopy();

}  // namespace pos::db
