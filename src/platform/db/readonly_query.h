#pragma once
// Runs guarded statements (readonly_guard.h) where they cannot change, block or leak the shop's
// data. Each run opens a connection of its own, read-only at the file level, with the
// transaction database attached read-only, query_only on, an authorizer that lets through
// reads only (the cashiers' PINs read as NULL), a lowered value-size limit and a time limit;
// the connection is closed after the run, so no pooled connection is ever switched.
//
// Thread-safe: runs share nothing but the pooled handles the schema description reads through.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "domain/readonly_query.h"
#include "platform/db/pool.h"

struct sqlite3_stmt;

namespace pos::db {

struct ReadOnlyQueryLimits {
  std::chrono::milliseconds time_limit{15000};
  // Largest text or blob a statement may build (randomblob(1e9) fails instead of allocating).
  int max_value_bytes = 10 * 1024 * 1024;
  // Reading stops (the result marked truncated) before the cells' text passes this size.
  size_t max_result_bytes = size_t{4} << 20;
};

class ReadOnlyQueryRunner final : public domain::QueryableData {
 public:
  // `tx` may be absent; `tx_path` blank runs without the attached "tx" schema.
  ReadOnlyQueryRunner(MtDB mt, TxDB tx, std::string tx_path, ReadOnlyQueryLimits limits = {});

  Result<domain::QueryResult> RunReadOnlyQuery(const CancelToken& cancel,
                                               std::string_view sql) override;
  Result<std::string> QueryableSchema(const CancelToken& cancel) override;

 private:
  MtDB mt_;
  TxDB tx_;
  std::string tx_path_;
  ReadOnlyQueryLimits limits_;
};

// The authorizer of guarded runs (sqlite3_set_authorizer): reads only, the cashiers' PINs read
// as NULL; with a non-null `allow_read_pragmas` also the reading PRAGMAs (domain::IsReadPragma).
int AuthorizeReadOnly(void* allow_read_pragmas, int action, const char* a, const char* b,
                      const char* database, const char* trigger);

// The start of a text or blob cell and its whole length: no more than `max_bytes` of a long
// value is ever copied. (The value itself is the row's: SQLite has built it whole, a zeroblob
// too, by the time it steps to the row.)
struct CellHead {
  std::string bytes;  // at most `max_bytes`, cut where no UTF-8 character splits
  size_t size = 0;    // the whole value's length in bytes
  bool Cut() const { return bytes.size() < size; }
};
CellHead ReadCellHead(sqlite3_stmt* stmt, int col, size_t max_bytes);
// What follows a value shown cut: "… (10.000.000 bytes)".
std::string CutValueNote(size_t size);

// The text of column `col` of the current row: NULL empty, integers in decimal, reals as
// FormatReal, text and blobs as their bytes, a date-time text of a column declared DATE,
// DATETIME or TIMESTAMP in RFC 3339 with whole seconds and its own offset. A text or blob
// longer than `max_bytes` comes back cut (ReadCellHead).
CellHead StringifyCell(sqlite3_stmt* stmt, int col, size_t max_bytes);
// A real number in the shortest digits that read back exactly, with an exponent when the
// decimal exponent is below -4 or 6 and more: 987.5, 0.0001, 456789, 2.5e+06, 1e-05.
std::string FormatReal(double v);

// The lines of one database for the model's prompt: "prefix" + table + "(" + columns + ")\n"
// per user table by name; the cashiers' PIN column is left out.
Status DescribeTables(const Database& db, std::string_view prefix, std::string& out);

}  // namespace pos::db
