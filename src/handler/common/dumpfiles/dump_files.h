#pragma once
// The dump files of the backup folders as the console shows and serves them: the name check,
// the listing, download addresses, the base address of a request, free file names and size
// labels. Shared by the database tools (folder "bk") and the catalogue publication ("bk/pull").
// Stateless; every call reads the folder anew.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "server/http.h"

struct stat;

namespace pos::handler::dumpfiles {

// One row of a listing.
struct DumpFile {
  std::string name;
  std::string relative_path;   // "bk/NAME" or "bk/pull/NAME"
  std::string url;             // download address (absolute when the request names a host)
  std::string size_label;      // FormatFileSize
  std::string modified_label;  // local "YYYY-MM-DD HH:MM:SS"
};

// The refusals of a name check, worded for the folder at hand.
struct NameTexts {
  std::string_view blank;
  std::string_view not_base_name;
  std::string_view not_json;
};
inline constexpr NameTexts kDatabaseDumpNames{"respaldo JSON no indicado",
                                              "nombre de respaldo JSON inválido",
                                              "el respaldo seleccionado no es JSON"};
inline constexpr NameTexts kCatalogDumpNames{"catalogo Pull no indicado",
                                             "nombre de catalogo Pull invalido",
                                             "el catalogo Pull seleccionado no es JSON"};

// The path of a dump named `name` (trimmed) in `dir`: the name must be a bare file name (no
// "/", "\", drive, NUL, "." or "..") ending in ".json" in any case.
Result<std::string> DumpPath(const std::string& dir, std::string_view name, const NameTexts& texts);

// The cause of a refusal of ResolveInside and ReadInside for a file that does not exist.
const Error& ErrFileMissing();

// Reads a file that must lie inside `dir` once symbolic links are resolved (a link planted in
// the folder cannot make the console read elsewhere). Errors: "abriendo %s: %s" in Spanish
// (the system's words go to the log); a missing file carries ErrFileMissing.
Result<std::string> ReadInside(const std::string& dir, const std::string& path);
// The same checks without reading: the file's resolved path.
Result<std::string> ResolveInside(const std::string& dir, const std::string& path);

struct Listing {
  std::vector<DumpFile> files;  // newest first, equal times by name
  std::string dir;              // the folder, given in every case
  std::optional<Error> error;   // a folder that exists but cannot be read
};
// The ".json" files (any case; folders left out) of `dir`. A missing folder lists nothing and
// is no error; another failure is "`context`: reason". `url_prefix` is the download route
// ("/admin/tools/db-dumps/"), `relative_prefix` the folder as shown ("bk").
Listing ListDumpFiles(const server::Request& r, const std::string& dir,
                      std::string_view relative_prefix, std::string_view url_prefix,
                      std::string_view context);

// The first comma-separated element, blanks trimmed.
std::string FirstForwardedValue(std::string_view header_value);
// "scheme://host" as the browser addressed this server; empty without a host. Forwarded
// scheme and host headers count only from a proxy on this machine (a loopback peer): anyone
// else could make the console print addresses of another host.
std::string RequestBaseURL(const server::Request& r);
// The base address, the route prefix and the name escaped as one path segment; only the path
// without a base address.
std::string DumpFileURL(const server::Request& r, std::string_view url_prefix,
                        std::string_view name);

// `dir`/`name` when no such file exists, else "stem-N.ext" for the first N from 2 whose file
// the system reports absent (a probe that fails otherwise counts as taken; the search gives up
// after 10000 candidates and returns the last one).
std::string NextAvailableDumpPath(const std::string& dir, std::string_view name);

// "512 B", "1.0 KB", "1024.0 KB", "1.0 MB", ... "1.0 TB" (powers of 1024).
std::string FormatFileSize(int64_t bytes);
// The file's modification time as the listings show it: local "YYYY-MM-DD HH:MM:SS".
std::string ModifiedLabel(const struct stat& st);

// GET/HEAD of a stored dump: 400 with the name check's text, 404 "Página no encontrada" for a
// missing file or a folder, 500 `open_error` for another failure; else the file as an
// attachment ("application/json; charset=utf-8", no-store), sent from disk with the file
// server's answers to ranges and conditional requests (206, 304, 412, 416).
void ServeDumpFile(const server::Request& r, server::Response& w, const std::string& dir,
                   std::string_view name, const NameTexts& texts, std::string_view open_error);

}  // namespace pos::handler::dumpfiles
