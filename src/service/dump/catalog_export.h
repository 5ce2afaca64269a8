#pragma once
// Building dumps from the databases: the catalogue export (the catalogue tables of the
// master-data database, with the side files and the catalogue version) and the pieces it is made
// of. An export only reads; each database is read in one read transaction, so a dump never
// holds half of a change made while it ran.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "platform/db/pool.h"
#include "platform/db/table_rows.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// What an export reads.
struct DumpSource {
  db::MtDB mt;  // required
  db::TxDB tx;  // optional: transaction tables are read from it when present
  // Side files carried whole under their base names (the host sets "asistente.json").
  std::vector<std::string> sync_files;
  std::string branch;
  std::string terminal;
  std::function<Time()> now;  // empty: the wall clock
  // Cashiers' PIN hashes stay in the rows only for a till pulling with the centre's key, which
  // needs them to let its cashiers sign in; every other reader gets the PIN empty. The
  // catalogue version is worked out with them either way, so both readers see one version.
  bool pin_hashes = false;
};

// The catalogue dump (source kCatalogSource). Errors: "database not configured",
// "listing tables: %w", "dump %s: %w".
Result<DatabaseDump> ExportCatalogJSON(const DumpSource& source);
// The same, written in the file layout.
Result<std::string> WriteCatalogJSON(const DumpSource& source);

// A dump of exactly `tables` (in that order) under `source_name`.
Result<DatabaseDump> ExportDatabaseJSONTables(const DumpSource& source,
                                              const std::vector<std::string>& tables,
                                              std::string_view source_name);

// The rows of one table as the dump writes them. A cashier PIN that is not a bcrypt hash leaves
// only as one; a blob that is not UTF-8 text fails with "blob no representable".
Result<std::vector<DumpRow>> DumpTable(db::Conn& conn, std::string_view table);

// One stored value as the dump writes it: date-time text of a date-time column becomes UTC
// RFC 3339 (up to nine fraction digits), valid UTF-8 blobs become text, the rest passes.
Result<DumpValue> NormalizeDumpValue(const db::StoredValue& value, const db::TableColumn& column);

// Side files by base name; files that cannot be read are left out.
std::map<std::string, std::string> ReadSyncFiles(const std::vector<std::string>& paths);

// True for a well-formed bcrypt hash: 60 characters, "$2a$", "$2b$" or "$2y$", a two-digit
// cost, "$", then 53 characters of the bcrypt alphabet.
bool IsWellFormedBcrypt(std::string_view s);

}  // namespace pos::dump
