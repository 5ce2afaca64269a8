#include "server/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/core.h>

#include "base/text.h"
#include "server/asset_versions.h"
#include "server/compress.h"
#include "server/file_answer.h"
#include "server/router.h"

namespace pos::server {

namespace {

// Larger files are sent from disk for each request and never held.
constexpr off_t kHeldFileLimit = 8 << 20;
// Compressed once, so the smallest form is worth its time.
constexpr int kStaticGzipLevel = 9;

std::string ContentTypeFor(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> kTypes{
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".pdf", "application/pdf"},
  };
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos) {
    auto it = kTypes.find(text::AsciiLower(name.substr(dot)));
    if (it != kTypes.end()) return it->second;
  }
  return "application/octet-stream";
}

// Only plain names: no "..", ".", empty segments, NUL or backslashes.
bool SafeRelative(std::string_view rel) {
  if (rel.empty()) return false;
  for (std::string_view seg : text::Split(rel, "/")) {
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (seg.find('\0') != std::string_view::npos || seg.find('\\') != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// One version of one file, as read.
struct HeldFile {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  std::string content;
  std::string gzip;     // empty when compression does not pay
  std::string version;  // 16 hex digits of the content's hash
  std::string etag;     // the version quoted; the gzip form's adds "-gz"
  std::string type;

  bool Same(const struct stat& st) const {
    return dev == st.st_dev && ino == st.st_ino && size == st.st_size &&
           mtime.tv_sec == st.st_mtim.tv_sec && mtime.tv_nsec == st.st_mtim.tv_nsec;
  }
  std::string GzipTag() const { return etag.substr(0, etag.size() - 1) + "-gz\""; }
};

std::string ReadAll(int fd, size_t size) {
  std::string content;
  content.resize(size);
  size_t got = 0;
  while (got < content.size()) {
    ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  return content;
}

std::shared_ptr<const HeldFile> Build(int fd, const struct stat& st, std::string_view name) {
  auto f = std::make_shared<HeldFile>();
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  f->size = st.st_size;
  f->mtime = st.st_mtim;
  f->content = ReadAll(fd, static_cast<size_t>(st.st_size));
  f->type = ContentTypeFor(name);
  f->version = fmt::format("{:016x}", Fnv1a(f->content));
  f->etag = "\"" + f->version + "\"";
  if (f->content.size() >= kCompressFrom && CompressibleType(f->type)) {
    if (auto packed = Gzip(f->content, kStaticGzipLevel);
        packed && packed->size() < f->content.size()) {
      f->gzip = std::move(*packed);
    }
  }
  return f;
}

// The held files of one folder by their resolved path.
struct Held {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const HeldFile>, std::less<>> files;  // guarded by mu

  std::shared_ptr<const HeldFile> Find(const std::string& path, const struct stat& st) {
    std::lock_guard lock(mu);
    auto it = files.find(path);
    if (it == files.end() || !it->second->Same(st)) return nullptr;
    return it->second;
  }
  void Keep(const std::string& path, std::shared_ptr<const HeldFile> f) {
    std::lock_guard lock(mu);
    files[path] = std::move(f);
  }
};

void Preload(const std::string& dir, std::string_view prefix, Held& held) {
  auto root = RealPath(dir);
  if (!root) return;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(*root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::string path = it->path().string();
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kHeldFileLimit) {
      auto f = Build(fd, st, path);
      RecordAssetVersion(std::string(prefix) + path.substr(root->size() + 1), f->version);
      held.Keep(path, std::move(f));
    }
    ::close(fd);
  }
}

void NotFound(Response& w) {
  w.Error(kNotFoundText, 404);
}

// An open regular file of the folder, found through a name that cannot leave it.
struct OpenFile {
  int fd = -1;
  struct stat st {};
  std::string path;  // resolved

  OpenFile() = default;
  OpenFile(OpenFile&& o) noexcept : fd(o.fd), st(o.st), path(std::move(o.path)) { o.fd = -1; }
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

std::optional<OpenFile> OpenInside(const std::string& dir, std::string_view rel) {
  if (!SafeRelative(rel)) return std::nullopt;
  auto root = RealPath(dir);
  if (!root) return std::nullopt;
  // Symbolic links are resolved first: whatever they name must still lie inside the folder.
  auto full = RealPath(*root + "/" + std::string(rel));
  if (!full || !full->starts_with(*root + "/")) return std::nullopt;
  OpenFile f;
  f.fd = ::open(full->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (f.fd < 0) return std::nullopt;
  if (fstat(f.fd, &f.st) != 0 || !S_ISREG(f.st.st_mode)) return std::nullopt;
  f.path = std::move(*full);
  return f;
}

// Headers of the decision, and the answers that carry no file body. False when the body must
// still be sent (200 or 206).
bool AnswerWithoutBody(const FileAnswer& a, Response& w, uint64_t full_length) {
  for (const auto& [k, v] : a.headers) w.Set(k, v);
  switch (a.status) {
    case 304:
      w.status = 304;
      // The length the full answer would have had: a 304 may carry only that one.
      w.Set("Content-Length", std::to_string(full_length));
      return true;
    case 412:
      w.Error("La condición de la solicitud no se cumple", 412);
      return true;
    case 416:
      w.Error("Rango solicitado fuera del archivo", 416);
      return true;
    default:
      w.status = a.status;
      return false;
  }
}

void AnswerHeld(const Request& r, Response& w, const HeldFile& f, bool immutable) {
  FileFacts facts{f.content.size(), f.mtime.tv_sec, f.etag, f.gzip.empty() ? "" : f.GzipTag()};
  const FileAnswer a = DecideFileAnswer(r.headers, facts);
  // A range counts bytes of the file as it is: a span is always sent unpacked.
  const bool packed = !a.Partial() && !f.gzip.empty() && AcceptsGzip(r.Header("Accept-Encoding"));
  if (!f.gzip.empty()) w.Add("Vary", "Accept-Encoding");
  w.Set("ETag", packed ? f.GzipTag() : f.etag);
  // A URL naming the content it answers never changes its answer; a stale version still gets
  // the current file, which the browser asks for again.
  if (immutable) w.Set("Cache-Control", "public, max-age=31536000, immutable");
  if (AnswerWithoutBody(a, w, packed ? f.gzip.size() : f.content.size())) return;
  w.Set("Content-Type", f.type);
  w.Set("X-Content-Type-Options", "nosniff");
  if (packed) {
    w.Set("Content-Encoding", "gzip");
    w.body = f.gzip;
  } else {
    w.body = f.content.substr(static_cast<size_t>(a.offset), static_cast<size_t>(a.length));
  }
}

// A file too large to hold, or a download: its tag comes from what the system knows of the
// file (device, inode, size, modification time), so that nothing is read before the answer.
void AnswerFromDisk(const Request& r, Response& w, OpenFile file, const std::string& type,
                    bool immutable) {
  const struct stat& st = file.st;
  const std::string identity = fmt::format("{:x}:{:x}:{:x}:{:x}.{:x}", st.st_dev, st.st_ino,
                                           st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  FileFacts facts{static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec,
                  fmt::format("\"{:016x}\"", Fnv1a(identity)), ""};
  const FileAnswer a = DecideFileAnswer(r.headers, facts);
  w.Set("ETag", facts.etag);
  if (immutable) w.Set("Cache-Control", "public, max-age=31536000, immutable");
  if (AnswerWithoutBody(a, w, facts.size)) return;
  w.Set("Content-Type", type);
  w.Set("X-Content-Type-Options", "nosniff");
  w.SendFile(std::make_shared<FileSpan>(file.Release(), a.offset, a.length));
}

}  // namespace

bool VersionedName(std::string_view name) {
  size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // A release number after a separator: "-1.9", "@4.4.1".
  for (size_t i = 0; i + 1 < base.size(); i++) {
    if (base[i] != '-' && base[i] != '@' && base[i] != '_') continue;
    size_t j = i + 1, numbers = 0;
    while (j < base.size() && base[j] >= '0' && base[j] <= '9') {
      while (j < base.size() && base[j] >= '0' && base[j] <= '9') j++;
      numbers++;
      if (j + 1 < base.size() && base[j] == '.' && base[j + 1] >= '0' && base[j + 1] <= '9') j++;
    }
    if (numbers >= 2) return true;
  }
  // A fingerprint: a dot- or dash-separated part of 8 or more hex digits, one of them a digit.
  for (std::string_view part : text::Split(base, ".")) {
    for (std::string_view piece : text::Split(part, "-")) {
      if (piece.size() < 8) continue;
      bool hex = true, has_digit = false;
      for (char c : piece) {
        hex = hex && IsHex(c);
        has_digit = has_digit || (c >= '0' && c <= '9');
      }
      if (hex && has_digit) return true;
    }
  }
  return false;
}

Handler FileServer(std::string dir, std::string prefix, bool preload) {
  auto held = std::make_shared<Held>();
  if (preload) Preload(dir, prefix, *held);
  return [dir = std::move(dir), prefix = std::move(prefix), held](const Request& r, Response& w) {
    if (r.method != "GET" && r.method != "HEAD") {
      w.Set("Allow", "GET, HEAD");
      w.Error(kMethodNotAllowedText, 405);
      return;
    }
    if (!r.path.starts_with(prefix)) return NotFound(w);
    const std::string rel = r.path.substr(prefix.size());
    auto file = OpenInside(dir, rel);
    if (!file) return NotFound(w);
    if (file->st.st_size > kHeldFileLimit) {
      return AnswerFromDisk(r, w, std::move(*file), ContentTypeFor(rel), VersionedName(rel));
    }
    std::shared_ptr<const HeldFile> f = held->Find(file->path, file->st);
    if (!f) {
      f = Build(file->fd, file->st, rel);
      // Pages rendered from now on name the new content.
      RecordAssetVersion(prefix + rel, f->version);
      held->Keep(file->path, f);
    }
    file.reset();  // closes the descriptor: the answer is made from memory
    const bool immutable = VersionedName(rel) || (r.HasQuery(kAssetVersionKey) &&
                                                  r.Query(kAssetVersionKey) == f->version);
    AnswerHeld(r, w, *f, immutable);
  };
}

void ServeFileInside(const Request& r, Response& w, const std::string& dir, std::string_view rel) {
  auto file = OpenInside(dir, rel);
  if (!file) return NotFound(w);
  const std::string type = ContentTypeFor(rel);
  AnswerFromDisk(r, w, std::move(*file), type, false);
}

}  // namespace pos::server
