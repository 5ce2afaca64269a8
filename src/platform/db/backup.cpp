#include "platform/db/backup.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "platform/db/errors_internal.h"

namespace pos::db {

namespace {

// SQLite's own words for a destination that is already taken.
constexpr std::string_view kExists = "output file already exists";

Error Errno(std::string_view what) {
  return Error(fmt::format("{}: {}", what, std::strerror(errno)));
}

Status SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Errno("open " + path));
  int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) return std::unexpected(Errno("fsync " + path));
  return Ok();
}

}  // namespace

// The copy goes to a private temporary file (mode 0600) beside the destination and is renamed
// into place only when complete and flushed, so a failure never leaves a torn backup behind.
Status BackupSQLite(const Database& db, const std::string& destination) {
  if (!db) return Fail("sqlite database is required");
  if (destination.empty()) return Fail("backup destination is required");

  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(destination, ec);
  if (ec) return Fail("resolving backup destination", Error(ec.message()));
  const std::string dest = abs.lexically_normal().string();

  const std::string dir = internal::DirectoryOf(dest);
  if (auto s = internal::MakeDirsMode(dir, 0755); !s) {
    return Fail("creating backup directory", s.error());
  }

  auto lease = db.Acquire();
  if (!lease) return Fail("opening sqlite connection for backup", lease.error());

  struct stat st {};
  if (::lstat(dest.c_str(), &st) == 0)
    return Fail("creating sqlite backup", Error(std::string(kExists)));

  std::string tmp = dest + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // creates the file with mode 0600
  if (fd < 0) return Fail("creating sqlite backup", Errno("creating temporary file"));
  ::fchmod(fd, 0600);
  ::close(fd);

  auto fail = [&](const Error& e) {
    ::unlink(tmp.c_str());
    return Fail("creating sqlite backup", e);
  };
  // SQLite writes into an empty existing file; the path is a bound value, never SQL text.
  if (auto s = (*lease)->Exec("VACUUM INTO ?", tmp); !s) return fail(s.error());
  lease->Release();

  if (auto s = SyncFile(tmp); !s) return fail(s.error());
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return fail(Error(std::string(kExists)));
    return fail(Errno("rename " + tmp));
  }
  if (auto s = files::SyncDir(dir); !s) return Fail("creating sqlite backup", s.error());
  return Ok();
}

}  // namespace pos::db
