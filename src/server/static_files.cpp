#include "server/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>

#include "base/text.h"

namespace pos::server {

namespace {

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

std::string HTTPDate(time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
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

}  // namespace

Handler FileServer(std::string dir, std::string prefix) {
  return [dir = std::move(dir), prefix = std::move(prefix)](const Request& r, Response& w) {
    if (r.method != "GET" && r.method != "HEAD") {
      w.Set("Allow", "GET, HEAD");
      w.Error("Method Not Allowed", 405);
      return;
    }
    auto not_found = [&] { w.Error("404 page not found", 404); };
    if (!r.path.starts_with(prefix)) return not_found();
    std::string rel = r.path.substr(prefix.size());
    if (!SafeRelative(rel)) return not_found();
    auto root = RealPath(dir);
    if (!root) return not_found();
    // Symbolic links are resolved first: whatever they name must still lie inside the folder.
    auto full = RealPath(*root + "/" + rel);
    if (!full || !full->starts_with(*root + "/")) return not_found();
    int fd = ::open(full->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return not_found();
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return not_found();
    }
    std::string modified = HTTPDate(st.st_mtime);
    if (r.Header("If-Modified-Since") == modified) {
      ::close(fd);
      w.status = 304;
      w.Set("Last-Modified", modified);
      return;
    }
    std::string content;
    content.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < content.size()) {
      ssize_t n = ::read(fd, content.data() + got, content.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    content.resize(got);
    w.Set("Content-Type", ContentTypeFor(rel));
    w.Set("Last-Modified", modified);
    w.Set("X-Content-Type-Options", "nosniff");
    w.body = std::move(content);
  };
}

}  // namespace pos::server
