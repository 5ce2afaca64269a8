#pragma once
// What a server keeps about the catalogue exchange in its pull folder ("bk/pull" of the data
// folder): the remembered source address (last-url.txt), the version of the last catalogue a
// till pull imported (last-version.txt) and the log of pulls (sync-log.jsonl, at most 200
// entries, oldest first). Every file is written through a temporary file, owner-only.
//
// Thread-safety: appends to the log are serialised by one process-wide lock; the other
// operations are single file replacements.
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace pos::handler::dumpfiles {

inline constexpr size_t kSyncLogKeep = 200;

// "<data folder>/bk/pull" for a backup folder "<data folder>/bk".
std::string PullDirOf(const std::string& backup_dir);

// Errors: "URL Pull vacia", "creando directorio Pull: %s", "guardando ultima URL Pull: %s".
Status SaveLastPullURL(const std::string& pull_dir, const std::string& url);
// Errors: "no hay URL Pull configurada; primero ejecute Pull desde Admin indicando una URL",
// "leyendo ultima URL Pull: %s", "la ultima URL Pull esta vacia; configure una URL desde Admin".
Result<std::string> LoadLastPullURL(const std::string& pull_dir);

// Trimmed; empty when missing or unreadable.
std::string LoadLastCatalogVersion(const std::string& pull_dir);
// Nothing for a blank version.
Status SaveLastCatalogVersion(const std::string& pull_dir, const std::string& version);

struct SyncLogEntry {
  std::string time;     // local RFC 3339 with offset; filled on append when empty
  std::string trigger;  // "auto" or "manual"
  std::string mode;     // "cloud" or "local"
  std::string source;
  std::string result;  // "updated", "up_to_date" or "error"
  std::string remote_version;
  std::string local_version;
  int64_t imported = 0;
  std::string message;
};

// One JSON line, keys in the order of the record.
std::string EncodeSyncLogEntry(const SyncLogEntry& entry);
// Appends and keeps the newest kSyncLogKeep lines.
Status AppendSyncLog(const std::string& pull_dir, SyncLogEntry entry);
// Newest first, at most `limit` (all for 0 or less); lines that do not decode are skipped; an
// unreadable file gives none.
std::vector<SyncLogEntry> LoadSyncLog(const std::string& pull_dir, int limit);

}  // namespace pos::handler::dumpfiles
