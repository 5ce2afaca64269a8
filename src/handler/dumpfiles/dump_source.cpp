/*
 * Turns a submitted form into the bytes of a database dump, and collects what a restore needs from
 * the admin service. ReadUploadForm comes first and yields a form with its fields and files,
 * whether or not the body lies in a file. ReadDumpSource then tries upload, stored name, URL and
 * path in that order. The first one filled in decides: if it fails, its error is returned and the
 * later ones are not tried.
 */
#include "handler/dumpfiles/dump_source.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "service/admin/admin_service.h"

namespace pos::handler::dumpfiles {

// The republish callback holds the service by reference, so the admin service must outlive the
// returned target.
dump::RestoreTarget RestoreTargetOf(service::AdminService& admin, std::string backup_dir) {
  dump::RestoreTarget target;
  target.mt = admin.MasterDB();
  target.tx = admin.TxDB();
  target.sync_files = admin.SyncFiles();
  target.backup_dir = std::move(backup_dir);
  target.republish = [&admin] { admin.Republish(); };
  return target;
}

Result<server::Request> ReadUploadForm(const server::Request& r) {
  server::Request form = r;
  if (r.body_file.empty()) {
    if (r.form_unreadable) return Fail("formulario ilegible");
    return form;
  }
  // Fields and files must come from the body file alone, so whatever the copy carried is dropped
  // before parsing.
  form.form.clear();
  form.files.clear();
  auto body = files::Read(r.body_file);
  if (!body) return Fail("leyendo formulario", body.error());
  if (!server::ParseBodyText(form, *body)) return Fail("formulario ilegible");
  return form;
}

Result<DumpSource> ReadDumpSource(const server::Request& form, const SourceRules& rules) {
  DumpSource out;
  // A file field left empty by the browser arrives without a name: it does not count.
  for (const server::FormFile& f : form.files) {
    if (f.field == "file" && !text::TrimSpace(f.filename).empty()) {
      out.kind = DumpSource::Kind::kUpload;
      out.data = f.content;
      return out;
    }
  }
  if (std::string name = text::Trim(form.PostFormValue(rules.stored_field)); !name.empty()) {
    auto path = DumpPath(rules.dir, name, *rules.names);
    if (!path) return std::unexpected(path.error());
    auto data = ReadInside(rules.dir, *path);
    if (!data) return std::unexpected(data.error());
    out.kind = DumpSource::Kind::kStored;
    out.data = std::move(*data);
    return out;
  }
  if (std::string url = text::Trim(form.PostFormValue("url")); !url.empty()) {
    auto data = FetchDumpURL(url, rules.fetch);
    if (!data) return std::unexpected(data.error());
    out.kind = DumpSource::Kind::kURL;
    out.data = std::move(*data);
    out.url = std::move(url);
    return out;
  }
  // With no roots configured the path field is ignored and the form ends in none_message.
  if (!rules.path_roots.empty()) {
    if (std::string path = text::Trim(form.PostFormValue("path")); !path.empty()) {
      // Folds "." and ".." by text alone, without looking at the disk: "/bak/x/../a.sql" becomes
      // "/bak/a.sql".
      const std::string clean =
          std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
      Result<std::string> data =
          Fail(fmt::format("la ruta {} está fuera de las carpetas de respaldo", clean));
      for (const std::string& root : rules.path_roots) {
        auto read = ReadInside(root, clean);
        if (read) {
          data = std::move(read);
          break;
        }
        // An error with another ending says more than "outside this root", so it replaces the
        // general message. The test depends on the wording of the error text.
        if (!read.error().Message().ends_with("fuera de la carpeta de respaldos")) data = read;
      }
      if (!data) return std::unexpected(data.error());
      out.kind = DumpSource::Kind::kPath;
      out.data = std::move(*data);
      return out;
    }
  }
  return Fail(rules.none_message);
}

}  // namespace pos::handler::dumpfiles
