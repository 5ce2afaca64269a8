#pragma once
// A consistent copy of an open database, taken while the system keeps running.
#include <string>

#include "base/error.h"
#include "platform/db/pool.h"

namespace pos::db {

// Writes a complete copy of the database to `destination` (relative paths are taken from the
// working folder; missing folders are created 0755). The file gets mode 0600 and appears whole
// or not at all; an existing destination is never overwritten.
Status BackupSQLite(const Database& db, const std::string& destination);

}  // namespace pos::db
