#pragma once
// Files the system writes (configuration, side files, dumps, backups) go through a temporary
// file in the same folder, fsync, rename and a folder fsync: a power cut can neither tear the
// file nor bring back an older one.
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace pos::files {

Status WriteAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);
// Whether an atomic write also reaches the disk before it returns.
enum class Flush {
  kDurable,  // file and folder flushed: survives a power cut
  kNone,     // still whole or absent after a crash, but a power cut may bring the old one back;
             // for files whose content another durable record can rebuild
};
Status WriteAtomic(const std::string& path, std::string_view data, mode_t mode, Flush flush);
Result<std::string> Read(const std::string& path);
bool Exists(const std::string& path);
// Moves an unreadable file aside as NAME.bad-YYYYMMDD-HHMMSS (local time); returns the new path.
Result<std::string> MoveAside(const std::string& path, const Time& now);
// A new empty file "`prefix`XXXXXX" in `dir` with an unpredictable name, created exclusively
// (0600); the file is removed when the last copy of the returned path goes.
Result<std::shared_ptr<const std::string>> NewTempFile(const std::string& dir,
                                                       std::string_view prefix);
// Flushes a folder's entry list to disk.
Status SyncDir(const std::string& dir);
std::string Dir(const std::string& path);
std::string JoinPath(std::string_view a, std::string_view b);

}  // namespace pos::files
