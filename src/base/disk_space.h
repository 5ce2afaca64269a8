#pragma once
// Whether the file systems the till writes to have room left. A folder counts as full below
// kFullBelowBytes: every write (a sale's transaction, its write-ahead log, caf.json) needs a
// few pages, and with less than this the next sale fails.
#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace pos::disk {

inline constexpr uint64_t kFullBelowBytes = 1u << 20;

// The bytes still free for the till's files on `folder`'s file system, or statvfs's error.
Result<uint64_t> AvailableBytes(const std::string& folder);
// The first of `folders` whose file system is full; empty when every one has room (a folder
// that cannot be asked counts as having room: only a measured full disk is told).
std::string FullFolder(std::span<const std::string> folders);

}  // namespace pos::disk
