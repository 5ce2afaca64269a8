/*
 * Passes the wrapped database to db::BackupSQLite and returns its status unchanged.
 */
#include "repository/sqlite/database_backup.h"

#include "platform/db/backup.h"

namespace pos::sqlite {

Status DatabaseBackup::BackupTo(const std::string& destination) const {
  return db::BackupSQLite(db_, destination);
}

}  // namespace pos::sqlite
