#pragma once
// A read-only look into one database file for administrators: its tables with their columns,
// keys and row counts, and one reading statement at a time. Every look runs apart from the
// writers of the shop and can change nothing, not even a connection setting.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"

namespace pos::domain {

struct InspectedColumn {
  std::string name;
  std::string type;           // as declared
  bool nullable = true;       // not declared NOT NULL
  std::string default_value;  // as a cell ("NULL" when there is none)
  bool primary_key = false;
};

struct InspectedForeignKey {
  std::string from_column;
  std::string to_table;
  std::string to_column;
  std::string on_update;
  std::string on_delete;
};

struct InspectedTable {
  std::string name;
  int64_t row_count = 0;
  std::vector<InspectedColumn> columns;
  std::vector<InspectedForeignKey> foreign_keys;  // by referenced table, then column
};

// One statement's rows, every cell as text ("NULL", text, "0x…" for bytes that are not UTF-8,
// date-times in RFC 3339, numbers in their shortest form).
struct InspectedRows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  bool truncated = false;  // more rows existed than the limit
  // Reading stopped before the cells' text passed the result's size cap (`truncated` is set).
  bool too_large = false;
  // The database refused the statement (syntax, missing table, a refused operation, the time
  // limit before the first row): its text. The other fields are then empty.
  std::string refused;
};

class DatabaseInspector {
 public:
  virtual ~DatabaseInspector() = default;
  // The database file's path.
  virtual std::string Path() const = 0;
  // Every user table by name. Any failure (the time limit included) is an error.
  virtual Result<std::vector<InspectedTable>> Tables(const CancelToken& cancel,
                                                     std::chrono::milliseconds limit) const = 0;
  // "SELECT * FROM <table, quoted> LIMIT <limit>": the statement that previews a table.
  virtual std::string SelectAll(std::string_view table, size_t limit) const = 0;
  // Runs one statement, keeping at most `max_rows` rows and a bounded size of text (a long
  // value shown cut with its length, the reading stopped at the result's cap). A statement the
  // database refuses comes back in `refused`; a failure while reading rows is an error.
  virtual Result<InspectedRows> Run(const CancelToken& cancel, std::string_view sql,
                                    size_t max_rows, std::chrono::milliseconds limit) const = 0;
};

// The PRAGMAs an inspection may run: those that only describe (with their argument) and the
// no-argument read forms of settings. Names compare without regard to ASCII case.
bool IsReadPragma(std::string_view name, bool has_argument);

}  // namespace pos::domain
