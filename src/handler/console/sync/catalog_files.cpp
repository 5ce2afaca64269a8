/*
 * Names catalogue dump files and puts them into the pull folder so that no half-written dump is
 * ever seen under a final name. The export text is built in memory, written to a hidden temporary
 * file, flushed to disk and only then linked to a free name. Each failure comes back as an error
 * text.
 */
#include "handler/console/sync/catalog_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "base/files.h"
#include "crypto/crypto.h"
#include "handler/common/dumpfiles/backup_names.h"
#include "handler/common/dumpfiles/dump_files.h"

namespace pos::handler::admin_sync {

std::string BuildCatalogDumpFilename(std::string_view branch_id, std::string_view terminal_id,
                                     const Time& at) {
  std::string name = "queltpos";
  for (std::string_view part : {branch_id, terminal_id}) {
    std::string clean = SanitizeDownloadName(part);
    if (!clean.empty()) name += "-" + clean;
  }
  const std::string plain = FormatPlain(at);  // "2006-01-02 15:04:05"
  std::string stamp;
  // Keeps the digits, turns the space into a hyphen and drops the rest: "2006-01-02 15:04:05"
  // becomes "20060102-150405".
  for (char c : plain) {
    if (c >= '0' && c <= '9') stamp += c;
    if (c == ' ') stamp += '-';
  }
  return name + "-catalog-" + stamp + ".json";
}

Result<std::string> WriteCatalogDumpFile(const dump::DumpSource& source,
                                         const std::string& pull_dir, const Time& at) {
  std::error_code ec;
  std::filesystem::create_directories(pull_dir, ec);
  if (ec) return Fail(fmt::format("creando directorio Pull: {}", ec.message()));
  const std::string name = BuildCatalogDumpFilename(source.branch, source.terminal, at);
  auto random = crypto::RandomHex(8);
  if (!random) return Fail("creando archivo temporal", random.error());
  // The temporary file lives in the target folder because a hard link cannot cross file systems.
  const std::string temp = files::JoinPath(pull_dir, "." + name + "." + *random + ".tmp");
  // O_EXCL refuses a file that already exists. The 0600 mode carries over to the final name, since
  // a link is a second name for the same file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(fmt::format("creando archivo temporal: {}", std::strerror(errno)));
  // Runs on every return from here on, success included: once the final link exists, removing the
  // temporary name leaves the data in place.
  struct Cleanup {
    std::string path;
    ~Cleanup() { ::unlink(path.c_str()); }
  } cleanup{temp};

  auto body = dump::WriteCatalogJSON(source);
  if (!body) {
    ::close(fd);
    return std::unexpected(body.error());
  }
  const char* data = body->data();
  size_t left = body->size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    // A signal may interrupt the write before any byte is taken; that is retried, and a partial
    // write continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      return Fail("guardando catalogo Pull: " + why);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // The data must be on disk before the link is made, or a crash could leave a final name on an
  // incomplete file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    return Fail(fmt::format("cerrando catalogo Pull: {}", std::strerror(errno)));
  }
  // link() never replaces an existing file: a name taken meanwhile moves on to the next one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = dumpfiles::NextAvailableDumpPath(pull_dir, name);
    if (::link(temp.c_str(), path.c_str()) == 0) {
      (void)files::SyncDir(pull_dir);
      return path;
    }
    // Only a name taken since NextAvailableDumpPath looked is worth another round; other errors
    // would just repeat.
    if (errno != EEXIST) {
      return Fail(fmt::format("guardando catalogo Pull: {}", std::strerror(errno)));
    }
  }
  return Fail("guardando catalogo Pull: no hay un nombre libre");
}

}  // namespace pos::handler::admin_sync
