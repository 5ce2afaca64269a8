#pragma once
// Read-only questions to the shop's databases, as the data-question service asks them: one
// guarded statement run apart from every writer, and the map of tables the statement may read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"

namespace pos::domain {

// The result of one run: the statement as run, the column names and at most the row cap of
// rows, every cell as text.
struct QueryResult {
  std::string sql;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  int64_t row_count = 0;
  // More rows existed than were read (the row cap or the size cap stopped the reading).
  bool truncated = false;
};

// Implementations are safe for concurrent use; each run holds nothing shared.
class QueryableData {
 public:
  virtual ~QueryableData() = default;
  // Guards `sql` and runs it read-only; the guard's and the database's errors come back as
  // Spanish messages.
  virtual Result<QueryResult> RunReadOnlyQuery(const CancelToken& cancel, std::string_view sql) = 0;
  // One line "table(col, col, ...)" per table of both databases, the transaction tables with
  // the prefix "tx.".
  virtual Result<std::string> QueryableSchema(const CancelToken& cancel) = 0;
};

}  // namespace pos::domain
