#pragma once
// The database inspector of the administrators (domain/inspector.h) over one SQLite file. Each
// look opens a connection of its own: read-only at the file level, query_only on, defensive
// mode on, extension loading off, nothing attachable, an authorizer that lets through reads
// and the reading PRAGMAs only (the cashiers' PINs read as NULL), a value-size limit and a
// time limit; it is closed afterwards, so no pooled connection is ever touched.
#include <cstddef>
#include <string>

#include "domain/inspector.h"

struct sqlite3_stmt;

namespace pos::db {

struct SqlInspectorLimits {
  // Largest text or blob a statement may build (randomblob(1e9) fails instead of allocating).
  int max_value_bytes = 10 * 1024 * 1024;
  // A value longer than this is shown cut, with its length.
  size_t shown_value_bytes = 64 * 1024;
  // Reading stops before the shown cells pass this size in all.
  size_t max_result_bytes = 8 * 1024 * 1024;
};

class SqlInspector final : public domain::DatabaseInspector {
 public:
  explicit SqlInspector(std::string path, SqlInspectorLimits limits = {});

  std::string Path() const override { return path_; }
  Result<std::vector<domain::InspectedTable>> Tables(
      const CancelToken& cancel, std::chrono::milliseconds limit) const override;
  std::string SelectAll(std::string_view table, size_t limit) const override;
  Result<domain::InspectedRows> Run(const CancelToken& cancel, std::string_view sql,
                                    size_t max_rows,
                                    std::chrono::milliseconds limit) const override;

 private:
  std::string path_;
  SqlInspectorLimits limits_;
};

// A cell as the inspector shows it: "NULL"; bytes as their text when valid UTF-8, else "0x"
// and lower-case hexadecimal; text unchanged (a date-time text of a DATE, DATETIME or
// TIMESTAMP column in RFC 3339); integers in decimal; reals in their shortest form. A text or
// blob longer than `max_value_bytes` shows its first bytes and CutValueNote with its length.
std::string FormatSQLCell(sqlite3_stmt* stmt, int col, size_t max_value_bytes);

}  // namespace pos::db
