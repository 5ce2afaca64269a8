#pragma once
// The dump document's bytes. Members of maps (tables, rows, files) are written in byte order of
// their names, meta and the document in their fixed order; strings escape < > & and U+2028/9 and
// replace invalid UTF-8; numbers take their shortest form, integers keep every digit.
#include <string>
#include <string_view>

#include "base/error.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// The file layout: two-space indentation, one member or element per line, one final newline.
std::string WriteDatabaseDumpJSON(const DatabaseDump& dump);

// Reads the first JSON value of `data` (what follows it is not read) into a validated dump.
// Numbers in rows keep their exact decimal text; member names of the document and of meta match
// without regard to case; unknown members are ignored. Errors: "parseando JSON: %w" (also for a
// member of the wrong JSON type), "version de respaldo no soportada: %s", "el archivo no
// contiene tablas".
Result<DatabaseDump> DecodeDatabaseDump(std::string_view data);

// The first 16 hex digits of SHA-256 over the compact {"t": tables, "f": files or null}.
std::string CatalogVersionHash(const std::map<std::string, std::vector<DumpRow>>& tables,
                               const std::map<std::string, std::string>& files);

}  // namespace pos::dump
