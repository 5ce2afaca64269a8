#pragma once
// The backup of one of the till's databases, for the screens that hold the domain interface.
#include <string>

#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

class DatabaseBackup final : public domain::DatabaseBackup {
 public:
  explicit DatabaseBackup(db::Database db) : db_(std::move(db)) {}

  // Through VACUUM INTO; the file gets mode 0600.
  Status BackupTo(const std::string& destination) const override;

 private:
  db::Database db_;
};

}  // namespace pos::sqlite
