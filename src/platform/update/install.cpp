/*
 * Replaces the executable on disk with a downloaded build. Apply runs the steps in a fixed order:
 * Download writes EXE.new, Verify reads it back against the manifest, MakeExecutable checks its
 * mode, and only then do a hard link and a rename change names. Until that rename EXE is
 * untouched, so a failing step only has to remove the files it added. The running process goes on
 * with the old file's contents until it is restarted.
 */
#include "platform/update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/files.h"
#include "base/text.h"
#include "crypto/crypto.h"
#include "platform/service/process.h"
#include "platform/update/url_policy.h"

namespace pos::update {
namespace {

constexpr int kMaxRedirects = 10;

std::string Errno(int err) {
  return std::strerror(err);
}

// Owns one descriptor and closes it on every way out; copying is disabled because two owners would
// close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close's own failure (a deferred write error shows there).
  pos::Status Close() {
    const int fd = fd_;
    // Given up before the close, so the destructor does not close the number again, even after a
    // failure; by then it could belong to another file.
    fd_ = -1;
    if (::close(fd) != 0) return Fail(fmt::format("cerrando archivo: {}", Errno(errno)));
    return Ok();
  }

 private:
  int fd_;
};

// write may take only part of the data, so the loop goes on with the rest, and an interrupted call
// is repeated. On false, errno still holds the reason for the caller.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// What the stream callbacks of one GET saw.
struct Transfer {
  int status = 0;
  int64_t written = 0;
  bool too_large = false;
  bool timed_out = false;
  int write_errno = 0;
};

// GETs `url` into the (new, empty) file `path`, following redirects, within the limits.
pos::Status Download(const httpclient::Client& client, const std::string& url,
                     const std::string& path, int64_t declared_size, const ApplyOptions& options,
                     const CancelToken& cancel) {
  // A declared size is the exact ceiling; without one (zero or negative) the cap from the options
  // applies, 512 MiB by default.
  const int64_t cap = declared_size > 0 ? declared_size : options.max_unsized_bytes;
  const auto limit = std::chrono::nanoseconds(options.download_limit.ns);
  const auto deadline = std::chrono::steady_clock::now() + limit;

  ::unlink(path.c_str());
  // The leftover of an earlier attempt was removed just above. O_EXCL then makes the open fail if
  // something exists under that name, so the download never writes into a file or link it did not
  // create.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755));
  if (fd.get() < 0) return Fail(fmt::format("creando {}: {}", path, Errno(errno)));

  Transfer t;
  httpclient::StreamCallbacks callbacks;
  callbacks.on_status = [&](int status, const httpclient::Headers&) {
    t.status = status;
    return status == 200;
  };
  callbacks.on_data = [&](std::string_view chunk) {
    if (std::chrono::steady_clock::now() > deadline) {
      t.timed_out = true;
      return false;
    }
    // Compared by subtraction, so the sum cannot overflow. With a cap of 1000 and 900 written, a
    // chunk of 100 passes and one of 101 is refused before any of it is written.
    if (static_cast<int64_t>(chunk.size()) > cap - t.written) {
      t.too_large = true;
      return false;
    }
    if (!WriteAll(fd.get(), chunk)) {
      t.write_errno = errno;
      return false;
    }
    t.written += static_cast<int64_t>(chunk.size());
    return true;
  };
  httpclient::StreamRequest req;
  req.url = url;
  req.cancel = &cancel;
  // A silent peer is dropped once the whole download's time is spent; data arriving after
  // it is refused by on_data.
  req.low_speed_time = std::chrono::duration_cast<std::chrono::seconds>(limit);
  // The cast drops fractions, so a limit of 500 ms would turn into 0 seconds; one second is the
  // least used.
  if (req.low_speed_time.count() < 1) req.low_speed_time = std::chrono::seconds(1);
  req.low_speed_bytes = 1;
  // The first address was checked by the caller; every redirect target is checked here.
  auto check = [](const httpclient::Hop& hop, httpclient::StreamRequest&) -> pos::Status {
    // Hop 0 is the address that Apply has already passed through CheckURL.
    return hop.number == 0 ? Ok() : CheckURL(hop.url);
  };
  if (auto st = client.StreamFollowingRedirects(std::move(req), callbacks, check, kMaxRedirects);
      !st) {
    return st;
  }
  // The callbacks can only answer false, so the reason for a refusal is read from the transfer
  // record here.
  if (t.timed_out) {
    return Fail(
        fmt::format("tiempo límite de descarga agotado ({})", options.download_limit.String()));
  }
  if (t.too_large) {
    if (declared_size > 0) {
      return Fail(fmt::format("el archivo supera el tamaño declarado en el manifiesto ({} bytes)",
                              declared_size));
    }
    return Fail(fmt::format("el archivo supera el máximo de {} bytes", cap));
  }
  if (t.write_errno != 0) {
    return Fail(fmt::format("escribiendo {}: {}", path, Errno(t.write_errno)));
  }
  if (t.status != 200) return Fail(fmt::format("HTTP {}", t.status));
  // The data must be on disk before the rename; otherwise a power cut could leave EXE with its new
  // name and incomplete contents.
  if (::fsync(fd.get()) != 0) return Fail(fmt::format("sincronizando {}: {}", path, Errno(errno)));
  // An explicit close, since the destructor would swallow a late write error.
  return fd.Close();
}

// Reads the file back from its path instead of hashing during the download, so it checks what was
// really stored.
pos::Status Verify(const std::string& path, const Manifest& manifest) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(fmt::format("stat {}: {}", path, Errno(errno)));
  const int64_t actual = st.st_size;
  // Cheap check first. A size of zero or less in the manifest means undeclared, and then the
  // digest alone decides.
  if (manifest.size > 0 && actual != manifest.size) {
    return Fail(
        fmt::format("tamaño descargado {} no coincide con manifiesto {}", actual, manifest.size));
  }
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Fail(fmt::format("abriendo {}: {}", path, Errno(errno)));
  crypto::Sha256Hasher hasher;
  std::string buf(64 * 1024, '\0');
  while (true) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(fmt::format("leyendo {}: {}", path, Errno(errno)));
    }
    if (n == 0) break;
    hasher.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  const std::string got = crypto::HexEncode(hasher.Final());
  // Blanks and capital letters in the manifest's digest do not matter. An empty digest cannot
  // equal the computed one, so a manifest without it fails here.
  const std::string want = text::AsciiLower(text::TrimSpace(manifest.sha256));
  if (got != want) {
    return Fail(fmt::format("SHA-256 no coincide (descargado {}, manifiesto {})", got, want));
  }
  return Ok();
}

// The chmod makes up for a umask that cut the mode given at creation. Its result is ignored
// because the stat below judges the outcome.
pos::Status MakeExecutable(const std::string& path) {
  (void)::chmod(path.c_str(), 0755);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(fmt::format("stat {}: {}", path, Errno(errno)));
  if ((st.st_mode & S_IXUSR) == 0 || !S_ISREG(st.st_mode)) {
    return Fail(fmt::format("el binario descargado {} no es ejecutable", path));
  }
  return Ok();
}

}  // namespace

pos::Status Apply(const httpclient::Client& client, const Manifest& manifest,
                  const ApplyOptions& options, const CancelToken& cancel) {
  std::string exe = options.exe_path;
  if (exe.empty()) {
    auto running = platform::ExecutablePath();
    if (!running) return Fail("resolviendo ejecutable", running.error());
    exe = std::move(*running);
  }
  const std::string url(text::TrimSpace(manifest.url));
  // Must come before Download, whose own check skips the first address.
  if (auto st = CheckURL(url); !st) return st;

  // Both names lie in the folder of EXE, since link and rename do not work across file systems.
  const std::string fresh = exe + ".new";
  const std::string old = exe + ".old";
  if (auto st = Download(client, url, fresh, manifest.size, options, cancel); !st) {
    ::unlink(fresh.c_str());
    return Fail(fmt::format("descargando {}", url), st.error());
  }
  if (auto st = Verify(fresh, manifest); !st) {
    ::unlink(fresh.c_str());
    return st;
  }
  if (auto st = MakeExecutable(fresh); !st) {
    ::unlink(fresh.c_str());
    return st;
  }
  // The current build is kept as EXE.old through a second name, so EXE itself exists at every
  // moment: the one rename below replaces it atomically.
  ::unlink(old.c_str());
  // link refuses an existing target, which is why an older EXE.old is removed first.
  if (::link(exe.c_str(), old.c_str()) != 0) {
    // Saved before the unlink, which may overwrite errno.
    const int err = errno;
    ::unlink(fresh.c_str());
    return Fail("renombrando binario actual", Error(Errno(err)));
  }
  // If the rename fails, EXE still names the old build, so the extra name and the download can
  // both go.
  if (::rename(fresh.c_str(), exe.c_str()) != 0) {
    const int err = errno;
    ::unlink(old.c_str());
    ::unlink(fresh.c_str());
    return Fail("instalando binario nuevo", Error(Errno(err)));
  }
  (void)files::SyncDir(files::Dir(exe));
  return Ok();
}

// Best effort: when the running path cannot be resolved, the file simply stays.
void CleanupOldBinary(const std::string& exe_path) {
  std::string exe = exe_path;
  if (exe.empty()) {
    auto running = platform::ExecutablePath();
    if (!running) return;
    exe = std::move(*running);
  }
  ::unlink((exe + ".old").c_str());
}

}  // namespace pos::update
