/*
 * Turns a submitted form into one dump file on disk that a restore can read as a stream.
 * ReadUploadForm parses the request body first, and ReadDumpSource then tries the upload, the
 * stored name, the address and the path, in that order. The first source named decides: if it
 * fails, its error is returned and the later ones are not tried. Uploads and downloads end in
 * temporary files owned by the result, while stored files and paths are used in place once
 * ResolveInside accepts them.
 */
#include "handler/common/dumpfiles/dump_source.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/text.h"
#include "config/config.h"
#include "service/admin/admin_service.h"

namespace pos::handler::dumpfiles {

dump::RestoreTarget RestoreTargetOf(service::AdminService& admin, std::string backup_dir) {
  dump::RestoreTarget target;
  target.mt = admin.MasterDB();
  target.tx = admin.TxDB();
  target.sync_files = admin.SyncFiles();
  target.backup_dir = std::move(backup_dir);
  target.republish = [&admin] { admin.Republish(); };
  return target;
}

// The shift divides by 1024 * 1024 and drops the remainder, so a limit of 1.5 MiB is shown as 1.
std::string TooLargeMessage(size_t max_bytes) {
  return fmt::format("el archivo supera el máximo de {} MiB (local.max_restore_mb)",
                     max_bytes >> 20);
}

std::string CatalogTooLargeMessage(size_t max_bytes) {
  // A limit below the catalogue's own is the setting's, which the owner can raise.
  if (max_bytes < (static_cast<size_t>(config::kMaxCatalogMiB) << 20)) {
    return TooLargeMessage(max_bytes);
  }
  // At the catalogue's own bound or above, the text names no setting.
  return fmt::format("el archivo supera el máximo de {} MiB de un catálogo", max_bytes >> 20);
}

bool IsSQLiteFile(const std::string& path) {
  // The length is given explicitly because the header's sixteenth byte is a NUL, which a plain
  // literal conversion would leave out of the comparison.
  static constexpr std::string_view kHeader{"SQLite format 3\0", 16};
  std::array<char, kHeader.size()> head{};
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened or is shorter than 16 bytes fails here and counts as no database.
  if (!in.read(head.data(), head.size())) return false;
  return std::string_view(head.data(), head.size()) == kHeader;
}

Result<server::Request> ReadUploadForm(const server::Request& r) {
  server::Request form = r;
  if (r.body_file.empty()) {
    if (r.form_unreadable) return Fail("formulario ilegible");
    return form;
  }
  // Whatever the copy already held is dropped, so its fields and files come from the body file
  // alone; the caller's request stays unchanged.
  form.form.clear();
  form.files.clear();
  if (!server::ParseBodyFile(form, r.body_file) || form.form_unreadable) {
    return Fail("formulario ilegible");
  }
  return form;
}

namespace {

// A file that is not there is named as what it should have been, not by the system's words.
std::unexpected<Error> Unopened(const Error& err, const SourceRules& rules) {
  // With an empty missing_message the original error goes through, as does every failure other
  // than a missing file.
  if (err.Is(ErrFileMissing()) && !rules.missing_message.empty()) {
    return Fail(rules.missing_message);
  }
  return std::unexpected(err);
}

}  // namespace

Result<DumpSource> ReadDumpSource(const server::Request& form, const SourceRules& rules) {
  DumpSource out;
  // A file field left empty by the browser arrives without a name: it does not count.
  for (const server::FormFile& f : form.files) {
    if (f.field == "file" && !text::TrimSpace(f.filename).empty()) {
      out.kind = DumpSource::Kind::kUpload;
      if (f.content_file) {
        out.temporary = f.content_file;
      } else {
        // A part held in memory (a form not read from a file) is spooled like a download.
        auto spool = files::NewTempFile(std::filesystem::temp_directory_path(), "pos-dump-");
        if (!spool) return Fail("guardando archivo", spool.error());
        if (auto st = files::WriteAtomic(**spool, f.content, 0600, files::Flush::kNone); !st)
          return Fail("guardando archivo", st.error());
        out.temporary = std::move(*spool);
      }
      // The path points into the temporary file, so a caller must keep a copy of `temporary` for
      // as long as it reads.
      out.path = *out.temporary;
      return out;
    }
  }
  if (std::string name = text::Trim(form.PostFormValue(rules.stored_field)); !name.empty()) {
    // `rules.names` is dereferenced unchecked: it must be set wherever the form can carry the
    // stored field.
    auto path = DumpPath(rules.dir, name, *rules.names);
    if (!path) return std::unexpected(path.error());
    auto full = ResolveInside(rules.dir, *path);
    if (!full) return Unopened(full.error(), rules);
    out.kind = DumpSource::Kind::kStored;
    out.path = std::move(*full);
    return out;
  }
  if (std::string url = text::Trim(form.PostFormValue("url")); !url.empty()) {
    auto spool = files::NewTempFile(std::filesystem::temp_directory_path(), "pos-dump-");
    if (!spool) return Fail("descargando respaldo JSON", spool.error());
    if (auto st = FetchDumpURLToFile(url, rules.fetch, **spool); !st) {
      return std::unexpected(st.error());
    }
    out.kind = DumpSource::Kind::kURL;
    out.temporary = std::move(*spool);
    out.path = *out.temporary;
    out.url = std::move(url);
    return out;
  }
  if (!rules.path_roots.empty()) {
    if (std::string path = text::Trim(form.PostFormValue("path")); !path.empty()) {
      // A relative path is taken from the working folder and its dots are folded as text: in /srv,
      // "bk/../x.json" becomes "/srv/x.json". Links are left to ResolveInside.
      const std::string clean =
          std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
      Result<std::string> found =
          Fail(fmt::format("la ruta {} está fuera de las carpetas de respaldo", clean));
      for (const std::string& root : rules.path_roots) {
        auto resolved = ResolveInside(root, clean);
        if (resolved) {
          found = std::move(resolved);
          break;
        }
        // Being outside one root says nothing about the next, so only other failures replace the
        // general refusal. A file missing in the first root and outside the second is thus still
        // reported as missing.
        if (!resolved.error().Message().ends_with("fuera de la carpeta de respaldos"))
          found = resolved;
      }
      if (!found) return Unopened(found.error(), rules);
      out.kind = DumpSource::Kind::kPath;
      out.path = std::move(*found);
      return out;
    }
  }
  return Fail(rules.none_message);
}

}  // namespace pos::handler::dumpfiles
