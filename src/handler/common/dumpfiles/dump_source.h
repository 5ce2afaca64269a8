#pragma once
// Where a restore or a catalogue import takes its dump from: an uploaded file, a file of the
// backup folder, an address, or (catalogue import only) a path confined to the backup folders.
// The first source the form names wins.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "handler/common/dumpfiles/dump_fetch.h"
#include "handler/common/dumpfiles/dump_files.h"
#include "server/http.h"
#include "service/dump/dump_restore.h"

namespace pos::service {
class AdminService;
}

namespace pos::handler::dumpfiles {

// Where a restore or catalogue import of this server writes: the service's databases and side
// files, copies into `backup_dir` first (full restores), the service's republish after.
// The service must outlive the target.
dump::RestoreTarget RestoreTargetOf(service::AdminService& admin, std::string backup_dir);

// The request with its form read: for an upload route the body is read from its temporary file
// in pieces, each file part into a temporary file of its own (never into memory). Error:
// "formulario ilegible" for a body that claims to be a form and is not.
Result<server::Request> ReadUploadForm(const server::Request& r);

// What the console says of a dump over the size limit (the setting local.max_restore_mb).
std::string TooLargeMessage(size_t max_bytes);
// The same of a catalogue (LocalConfig::MaxCatalogBytes).
std::string CatalogTooLargeMessage(size_t max_bytes);

struct SourceRules {
  std::string_view stored_field;  // "dump_file" or "catalog_file"
  const NameTexts* names = nullptr;
  std::string dir;  // folder of the stored files
  // Folders a `path` may lie in once links are resolved; empty: the field is not read.
  std::vector<std::string> path_roots;
  std::string none_message;     // no source given
  std::string missing_message;  // the stored file or the path named does not exist
  FetchOptions fetch;
};

struct DumpSource {
  enum class Kind { kUpload, kStored, kURL, kPath };
  Kind kind = Kind::kUpload;
  std::string path;  // the file holding the dump, read as a stream by the restore
  // An upload's part or a download: removed when the last copy of the source goes.
  std::shared_ptr<const std::string> temporary;
  std::string url;  // kURL: the address as given (trimmed)
};

// Whether the file starts with the header of every SQLite database file: a copy of one of the
// databases, not a dump (it is restored as a safety copy instead).
bool IsSQLiteFile(const std::string& path);

// The file of the first source named (a download is made into a temporary file), or the
// failure of opening it (nothing is restored).
Result<DumpSource> ReadDumpSource(const server::Request& form, const SourceRules& rules);

}  // namespace pos::handler::dumpfiles
