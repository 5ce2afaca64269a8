/*
 * Measures free space with statvfs and finds the first folder measurably short of it.
 */
#include "base/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace pos::disk {

Result<uint64_t> AvailableBytes(const std::string& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) {
    return Fail(folder + ": " + std::strerror(errno));
  }
  // f_bavail excludes root's reserve and counts f_frsize units: 256 of 4096 bytes make exactly 1
  // MiB, not yet full.
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

std::string FullFolder(std::span<const std::string> folders) {
  for (const std::string& folder : folders) {
    auto free = AvailableBytes(folder);
    if (free && *free < kFullBelowBytes) return folder;
  }
  return "";
}

}  // namespace pos::disk
