#pragma once
// The dump document's bytes. Members of maps (tables, rows, files) are written in byte order of
// their names, meta and the document in their fixed order; strings escape < > & and U+2028/9 and
// replace invalid UTF-8; numbers take their shortest form, integers keep every digit.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// The file layout: two-space indentation, one member or element per line, one final newline.
std::string WriteDatabaseDumpJSON(const DatabaseDump& dump);

// Reads the JSON document of `data` into a validated dump; only white space may follow it.
// Numbers in rows keep their exact decimal text; member names of the document and of meta match
// without regard to case; unknown members are ignored. A key named twice in one object (or a
// member of the document or of meta named twice in any case) refuses the dump: read as the
// last, a second empty "tables" would empty every table. Errors: "parseando JSON: %w" (also for
// a member of the wrong JSON type, "parseando JSON: hay datos después del documento" and
// "parseando JSON: la clave «tables» aparece dos veces"), "version de respaldo no soportada:
// %s", "el archivo no contiene tablas".
Result<DatabaseDump> DecodeDatabaseDump(std::string_view data);

// Takes one row of `table` as a restore reads it.
using RowSink = std::function<Status(const std::string& table, DumpRow&& row)>;

// Whatever the document holds, no value is held whole before it is judged: a text past 4 MB as
// written, a row past 8 MB of texts or 100.000 values, an object past 10.000 members or a dump
// past 1.000 tables stop the reading where it stands ("restaurando customers: fila 1, columna
// name: el texto supera el máximo de 4 MB", "parseando JSON: el archivo tiene más de 1.000
// tablas"), so memory stays within a small multiple of the largest value a till writes.
//
// A dump read as a stream, from a file or a text, so a restore never holds more than one row of
// it: Scan reads all but the rows (each table's list left empty) with the checks and errors of
// DecodeDatabaseDump; Rows then reads the document again and hands every row to the sink, in
// document order. A sink's error stops the reading and comes back as it is.
class DumpStream {
 public:
  using Opener = std::function<Result<std::unique_ptr<std::istream>>()>;
  static DumpStream OfFile(std::string path);       // "abriendo %s: ..." when it cannot be opened
  static DumpStream OfText(std::string_view text);  // the text must outlive the stream
  explicit DumpStream(Opener open);
  ~DumpStream();
  DumpStream(DumpStream&&) noexcept;

  Result<DatabaseDump> Scan();
  Status Rows(const RowSink& sink);  // after Scan

 private:
  struct Placement;
  Opener open_;
  std::unique_ptr<Placement> placement_;
};

// The first 16 hex digits of SHA-256 over the compact {"t": tables, "f": files or null}.
std::string CatalogVersionHash(const std::map<std::string, std::vector<DumpRow>>& tables,
                               const std::map<std::string, std::string>& files);

}  // namespace pos::dump
