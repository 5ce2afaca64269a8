#pragma once
// Catalogue dump files written into the pull folder for other servers to take.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "service/dump/catalog_export.h"

namespace pos::handler::admin_sync {

// "queltpos-<branch>-<terminal>-catalog-YYYYMMDD-HHMMSS.json" with branch and terminal cleaned
// as download names and left out when nothing remains of them; the time as it is given.
std::string BuildCatalogDumpFilename(std::string_view branch_id, std::string_view terminal_id,
                                     const Time& at);

// Writes the catalogue dump into `pull_dir` under the next free name and returns its path. The
// file is written whole under a temporary name first and then linked to its final name, which
// never replaces a file: two exports in the same second give "-2". Owner-only (it carries the
// cashiers' PIN hashes). Errors: "creando directorio Pull: %s", "creando archivo temporal: %s",
// the export's errors, "cerrando catalogo Pull: %s", "guardando catalogo Pull: %s".
Result<std::string> WriteCatalogDumpFile(const dump::DumpSource& source,
                                         const std::string& pull_dir, const Time& at);

}  // namespace pos::handler::admin_sync
