#pragma once
// Conversion of the SQLite library's failures into pos::Error, shared by this folder's sources.
#include <sys/types.h>

#include <exception>
#include <string>
#include <string_view>

#include "base/error.h"

struct sqlite3;

namespace pos::db::internal {

// An error with the database's message, recognisable by IsUniqueViolation/IsBusy/...
Error SqliteError(std::string message, int extended_code);
Error FromHandle(sqlite3* db, int rc);
Error FromException(const std::exception& e);
// A double-quoted text with escapes, for messages ("creating database directory \"x\": ...").
std::string Quote(std::string_view s);

// mkdir -p, each created level with `mode`.
Status MakeDirsMode(const std::string& dir, mode_t mode);
// The directory part of a path; "." when it has none.
std::string DirectoryOf(const std::string& path);

}  // namespace pos::db::internal
