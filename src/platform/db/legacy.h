#pragma once
// One-time import of a single-file database of earlier installations into the two current
// databases. The legacy file is only read.
#include <string>

#include "base/error.h"
#include "platform/db/pool.h"

namespace pos::db {

// Imports when the file exists and both databases are still empty; true when it imported.
// A failed transaction copy removes the master rows it had copied, so the next start retries.
// Errors: "checking pos-mt: ...", "checking pos-tx: ...", "migrating master tables: ...",
// "migrating transactional tables: ...".
Result<bool> MaybeMigrateLegacy(const std::string& legacy_path, const TxDB& tx, const MtDB& mt);

}  // namespace pos::db
