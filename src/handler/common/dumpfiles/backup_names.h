#pragma once
// File names of database backups and of other files offered for download.
#include <string>
#include <string_view>

#include "base/time.h"

namespace pos::handler {

// Lower-case letters a-z, digits and single dashes, never starting or ending with a dash:
// blanks, "-", "." and "_" become one dash; every other character is dropped.
std::string SanitizeDownloadName(std::string_view text);

// "<database>-<branch>-<terminal>-backup-YYYYMMDD-HHMMSS.sqlite3": the database file's name
// without its extension ("pos" when nothing is left), branch and terminal only when something
// is left of them, the time in its own zone. An `attempt` above 0 adds "-<attempt>" before the
// extension (a name already taken within the same second).
std::string BuildDatabaseBackupFilename(std::string_view db_path, std::string_view branch_id,
                                        std::string_view terminal_id, const Time& at,
                                        int attempt = 0);

}  // namespace pos::handler
