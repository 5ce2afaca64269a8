/*
 * Finds, lists, reads and serves the JSON dump files of a folder. A bare name from outside goes
 * through DumpPath, which accepts no separators; a whole path goes through ResolveInside, which
 * follows links before it compares folders. Listings carry a download address built from the
 * request's own host, or from the forwarded one when the peer is this machine. ServeDumpFile joins
 * the name check with the platform's file server and words the refusals.
 */
#include "handler/common/dumpfiles/dump_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "server/static_files.h"

namespace pos::handler::dumpfiles {

namespace fs = std::filesystem;

namespace {

bool EndsWithJSON(std::string_view name) {
  // Case does not matter: "A.JSON" passes.
  return name.size() >= 5 && text::AsciiLower(name.substr(name.size() - 5)) == ".json";
}

// The peer is this machine: 127.0.0.0/8, ::1 or the IPv4-mapped form of a loopback address.
bool IsLoopbackPeer(std::string_view remote_addr) {
  std::string_view host = remote_addr;
  if (host.starts_with('[')) {
    // "[::1]:5000" becomes "::1"; without a closing bracket the host becomes empty and the peer
    // counts as remote.
    host = host.substr(1, host.find(']') == std::string_view::npos ? 0 : host.find(']') - 1);
    if (host == "::1") return true;
    if (!host.starts_with("::ffff:")) return false;
    host.remove_prefix(7);
  } else {
    host = host.substr(0, host.rfind(':'));
  }
  // Digits and dots alone are accepted, so a name such as "127.example" does not pass for
  // loopback.
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

std::optional<std::string> RealPath(const std::string& p) {
  char buf[PATH_MAX];
  // Follows links and needs the file to exist; on failure errno is left for the caller.
  if (!realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

}  // namespace

std::string ModifiedLabel(const struct stat& st) {
  return FormatPlain(Time::FromUnixLocal(st.st_mtim.tv_sec));
}

Result<std::string> DumpPath(const std::string& dir, std::string_view name,
                             const NameTexts& texts) {
  const std::string_view trimmed = text::TrimSpace(name);
  if (trimmed.empty()) return Fail(std::string(texts.blank));
  const bool bare =
      trimmed.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
      trimmed != "." && trimmed != "..";
  if (!bare) return Fail(std::string(texts.not_base_name));
  if (!EndsWithJSON(trimmed)) return Fail(std::string(texts.not_json));
  return files::JoinPath(dir, trimmed);
}

const Error& ErrFileMissing() {
  static const Error kErr("no existe");
  return kErr;
}

Result<std::string> ResolveInside(const std::string& dir, const std::string& path) {
  auto fail = [&](std::string_view why) { return Fail(fmt::format("abriendo {}: {}", path, why)); };
  // The system's words for a failed look-up are for the log; the user reads what it means.
  auto failed_lookup = [&](int err) {
    if (err == ENOENT || err == ENOTDIR) {
      // Carries ErrFileMissing as its cause, so a caller can tell a missing file from other
      // failures without reading the text.
      return Fail(Error(fmt::format("abriendo {}: no existe", path), ErrFileMissing()));
    }
    log::Printf("[dump] abriendo {}: {}", path, std::strerror(err));
    return err == EACCES ? fail("sin permiso de lectura")
                         : fail("no se pudo leer (el detalle está en el registro)");
  };
  const auto root = RealPath(dir);
  // Looked up after the root, so that errno below belongs to this path and not to the folder.
  const auto full = RealPath(path);
  if (!full) return failed_lookup(errno);
  // Both sides have their links resolved, so a link that leads out of the folder is refused. The
  // added "/" matters: without it "/data/bk2/x.json" would count as inside "/data/bk".
  if (!root || !full->starts_with(*root + "/")) return fail("fuera de la carpeta de respaldos");
  struct stat st {};
  if (::stat(full->c_str(), &st) != 0) return failed_lookup(errno);
  // Leaves out folders and also pipes and devices, where a read could wait without end.
  if (!S_ISREG(st.st_mode)) return fail("no es un archivo");
  return *full;
}

Result<std::string> ReadInside(const std::string& dir, const std::string& path) {
  auto full = ResolveInside(dir, path);
  if (!full) return full;
  // Reads the resolved path that passed the checks, not the one the caller gave.
  auto data = files::Read(*full);
  if (!data) return Fail(fmt::format("abriendo {}: {}", path, data.error().Message()));
  return data;
}

Listing ListDumpFiles(const server::Request& r, const std::string& dir,
                      std::string_view relative_prefix, std::string_view url_prefix,
                      std::string_view context) {
  Listing out;
  out.dir = dir;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // A folder that does not exist yet gives an empty listing without an error.
    if (ec != std::errc::no_such_file_or_directory) {
      out.error = Error(fmt::format("{}: {}", context, ec.message()));
    }
    return out;
  }
  // An error while moving on ends the walk, and the files found so far are kept.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!EndsWithJSON(name)) continue;
    struct stat st {};
    // A file that vanished since the folder was read, or a link to nothing, is skipped.
    if (::stat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    DumpFile f;
    f.name = name;
    f.relative_path = fmt::format("{}/{}", relative_prefix, name);
    f.url = DumpFileURL(r, url_prefix, name);
    f.size_label = FormatFileSize(static_cast<int64_t>(st.st_size));
    f.modified_label = ModifiedLabel(st);
    out.files.push_back(std::move(f));
  }
  std::stable_sort(out.files.begin(), out.files.end(), [](const DumpFile& a, const DumpFile& b) {
    // Compares the label text, so newest first holds only while FormatPlain writes the date from
    // the year down to the second. Files with the same label are ordered by name.
    if (a.modified_label != b.modified_label) return a.modified_label > b.modified_label;
    return a.name < b.name;
  });
  return out;
}

std::string FirstForwardedValue(std::string_view header_value) {
  // "https, http" gives "https"; without a comma the whole value is taken.
  return text::Trim(header_value.substr(0, header_value.find(',')));
}

std::string RequestBaseURL(const server::Request& r) {
  // Forwarded headers count only from a proxy on this machine; from elsewhere a client could
  // choose the address printed into the pages.
  const bool trusted = IsLoopbackPeer(r.remote_addr);
  std::string scheme = trusted ? FirstForwardedValue(r.Header("X-Forwarded-Proto")) : "";
  if (scheme.empty()) scheme = "http";  // the server itself speaks plain HTTP only
  std::string host = trusted ? FirstForwardedValue(r.Header("X-Forwarded-Host")) : "";
  if (host.empty()) host = r.Header("Host");
  // A forwarded value is outside input printed into pages and headers: nothing that could end
  // a header line or leave the authority.
  if (host.empty() || host.find_first_of("\r\n/\\ @?#") != std::string::npos) return {};
  if (scheme != "http" && scheme != "https") scheme = "http";
  return scheme + "://" + host;
}

std::string DumpFileURL(const server::Request& r, std::string_view url_prefix,
                        std::string_view name) {
  // When the request has no usable host the base is empty, and the result starts with url_prefix.
  return RequestBaseURL(r) + std::string(url_prefix) + text::EscapePathSegment(name);
}

std::string NextAvailableDumpPath(const std::string& dir, std::string_view name) {
  auto absent = [](const std::string& p) {
    struct stat st {};
    // lstat does not follow links, so a link to nothing still counts as taken. So does a path that
    // fails for a reason other than being absent.
    return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
  };
  std::string first = files::JoinPath(dir, name);
  if (absent(first)) return first;
  const size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
  std::string candidate;
  // "dump.json" is followed by "dump-2.json", then "dump-3.json". The name is looked up but not
  // reserved, so another writer may take it before the caller creates the file.
  for (int n = 2; n <= 10000; ++n) {
    candidate = files::JoinPath(dir, fmt::format("{}-{}{}", stem, n, ext));
    if (absent(candidate)) break;
  }
  return candidate;
}

std::string FormatFileSize(int64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
  double value = static_cast<double>(bytes) / 1024;
  for (const char* unit : kUnits) {
    // 1536 bytes give "1.5 KB"; 1048576 bytes are 1024 KB, which is divided once more and gives
    // "1.0 MB".
    if (value < 1024) return fmt::format("{:.1f} {}", value, unit);
    value /= 1024;
  }
  return fmt::format("{:.1f} TB", value);
}

void ServeDumpFile(const server::Request& r, server::Response& w, const std::string& dir,
                   std::string_view name, const NameTexts& texts, std::string_view open_error) {
  auto path = DumpPath(dir, name, texts);
  if (!path) return w.Error(path.error().Message(), 400);
  struct stat st {};
  // Looked at before serving, so that a missing file answers 404 and another failure 500 with the
  // caller's own text.
  if (::stat(path->c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return w.Error(server::kNotFoundText, 404);
    return w.Error(open_error, 500);
  }
  if (S_ISDIR(st.st_mode)) return w.Error(server::kNotFoundText, 404);
  const std::string base = fs::path(*path).filename().string();
  // The platform's file server checks again that the file lies inside the folder, and answers
  // ranges and conditional requests; its refusals of those (412, 416) go out as they are.
  server::ServeFileInside(r, w, dir, base);
  if (w.status == 404 || w.status == 412 || w.status == 416) return;
  if (w.status != 200 && w.status != 206 && w.status != 304) return w.Error(open_error, 500);
  // Set only after the file server has succeeded, so that an error text is not offered as a JSON
  // download.
  w.Set("Content-Type", "application/json; charset=utf-8");
  w.Set("Content-Disposition", "attachment; filename=" + text::Quote(base));
  w.Set("Cache-Control", "no-store");
}

}  // namespace pos::handler::dumpfiles
