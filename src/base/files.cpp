/*
 * Replaces, reads and moves aside whole files through POSIX calls, turning failures into errors
 * that name the path. A write builds the new content under a temporary name in the target's own
 * folder, because rename is atomic only within one file system. If a step up to the rename fails,
 * the temporary file is removed and the old file stays as it was.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/core.h>

namespace pos::files {

namespace {
// Reads errno, so it must run before close or unlink can overwrite it; hence the errors built
// ahead of the clean-up below.
Error Errno(std::string_view what, const std::string& path) {
  return Error(fmt::format("{} {}: {}", what, path, std::strerror(errno)));
}
}  // namespace

std::string Dir(const std::string& path) {
  auto p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}

std::string JoinPath(std::string_view a, std::string_view b) {
  // An empty or "." folder adds nothing, and an absolute `b` wins over `a`: "data" with "/tmp/x"
  // gives "/tmp/x", while "data" with "x" gives "data/x".
  if (a.empty() || a == ".") return std::string(b);
  if (!b.empty() && b.front() == '/') return std::string(b);
  std::string out(a);
  if (out.back() != '/') out += '/';
  out += b;
  return out;
}

Status SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(Errno("open", dir));
  int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) return Fail(Errno("fsync", dir));
  return Ok();
}

Status WriteAtomic(const std::string& path, std::string_view data, mode_t mode) {
  return WriteAtomic(path, data, mode, Flush::kDurable);
}

Status WriteAtomic(const std::string& path, std::string_view data, mode_t mode, Flush flush) {
  const bool durable = flush == Flush::kDurable;
  // A name nobody can guess, created exclusively: nothing planted in the folder is followed or
  // written through.
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(Errno("open", tmp));
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop moves on by what was taken; a signal
    // before the first byte gives EINTR and is retried.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto e = Errno("write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return Fail(e);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked for
  // Flushed before the rename; otherwise a power cut could leave the new name pointing at missing
  // data.
  if (durable && ::fsync(fd) != 0) {
    auto e = Errno("fsync", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(e);
  }
  // A failed close can be the only report of a lost write (NFS, quota).
  if (::close(fd) != 0) {
    auto e = Errno("close", tmp);
    ::unlink(tmp.c_str());
    return Fail(e);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto e = Errno("rename", tmp);
    ::unlink(tmp.c_str());
    return Fail(e);
  }
  if (!durable) return Ok();
  // An error from here comes after the rename: `path` already holds the new data, but the change
  // may not survive a power cut.
  return SyncDir(Dir(path));
}

Result<std::shared_ptr<const std::string>> NewTempFile(const std::string& dir,
                                                       std::string_view prefix) {
  std::string path = JoinPath(dir, std::string(prefix) + "XXXXXX");
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return Fail(Errno("open", path));
  if (::close(fd) != 0) {
    auto e = Errno("close", path);
    ::unlink(path.c_str());
    return Fail(e);
  }
  // The deleter owns the file as well as the string: the last copy unlinks it, whatever has been
  // written there since.
  return std::shared_ptr<const std::string>(new std::string(std::move(path)),
                                            [](const std::string* p) {
                                              ::unlink(p->c_str());
                                              delete p;
                                            });
}

Result<std::string> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(Errno("open", path));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Fail(Errno("read", path));
  return ss.str();
}

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

Result<std::string> MoveAside(const std::string& path, const Time& now) {
  Civil c = now.ToCivil();
  std::string dest = fmt::format("{}.bad-{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}", path, c.year,
                                 c.month, c.day, c.hour, c.minute, c.second);
  if (::rename(path.c_str(), dest.c_str()) != 0) return Fail(Errno("rename", path));
  if (auto st = SyncDir(Dir(path)); !st) return Fail(st.error());
  return dest;
}

}  // namespace pos::files
