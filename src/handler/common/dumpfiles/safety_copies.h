#pragma once
// The copies of both databases in the backup folder, paired for the console to restore them
// together: those taken before a wipe or a restore and those of the backup on demand. A pair
// is "<master stem>-<key>.sqlite3" and "<transaction stem>-<key>.sqlite3" with the same key,
// the stems being the database files' names without their extensions. Stateless; every call
// reads the folder anew.
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace pos::handler::dumpfiles {

struct SafetyCopy {
  std::string key;      // what both names share after their stems, e.g. "pre-wipe-20260301-101500"
  std::string mt_path;  // the master-data copy
  std::string tx_path;  // the transaction copy
  std::string modified_label;  // the later of the two, as the listings show times
  std::string size_label;      // both files together
};

struct SafetyCopyListing {
  std::vector<SafetyCopy> copies;  // newest first, equal times by key (later first)
  std::optional<Error> error;      // a folder that exists but cannot be read
};

// The pairs of regular files (links left out) in `dir`; a missing folder lists nothing.
SafetyCopyListing ListSafetyCopies(const std::string& dir, const std::string& mt_db_path,
                                   const std::string& tx_db_path);

// The pair listed under exactly `key`. Errors: "copia de seguridad no indicada",
// "copia de seguridad no encontrada: %s".
Result<SafetyCopy> FindSafetyCopy(const std::string& dir, const std::string& mt_db_path,
                                  const std::string& tx_db_path, const std::string& key);

}  // namespace pos::handler::dumpfiles
