#pragma once
// Both databases of a till as start-up leaves them after the upgrade ("pos-tx.db" and
// "pos-mt.db" in a folder the caller owns), for the tests of everything that stores data.
// The upgrade runs once per test program; every later call copies the upgraded, closed files,
// so a suite pays for the migrations once.
#include <string>

#include "base/error.h"
#include "platform/db/db.h"

namespace pos::testing {

struct MigratedDatabases {
  db::TxDB tx;
  db::MtDB mt;
};

// Creates both files in `dir` (which must exist and hold neither) and opens them.
Result<MigratedDatabases> OpenMigratedDatabases(const std::string& dir);

}  // namespace pos::testing
