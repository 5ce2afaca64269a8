#pragma once
// The inspector's one-statement-at-a-time queries: which statements may run, how a run is
// reported, and the caps (200 rows typed, 50 rows per table preview).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/inspector.h"

namespace pos::handler::sys {

inline constexpr size_t kQueryRowLimit = 200;
inline constexpr size_t kPreviewRowLimit = 50;

// What the result fragment shows.
struct SysQueryResult {
  std::string query;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  int64_t row_count = 0;
  bool truncated = false;
  bool too_large = false;  // the rows stopped at the result's size cap
  std::string duration;
  std::string error;  // a refusal or the database's own text
  bool show_query = false;
};

// The statement to run (blanks and trailing ";" removed), or the Spanish reason it is refused:
// one statement only, starting with "SELECT ", "WITH ", "PRAGMA " or "EXPLAIN ", a PRAGMA only
// in its reading forms, and none of the write or control words anywhere as a whole word.
Result<std::string> ValidateReadOnlyQuery(std::string_view sql);

// "0s", "37ms" below one second, "1.5s" / "20.001s" from one second on (rounded to the
// millisecond).
std::string FormatQueryDuration(Duration d);

// Runs one statement on the inspector, measuring it. A statement the database refuses comes
// back in `error` (not as a failure); a failure while reading rows is returned.
Result<SysQueryResult> ExecuteQuery(const domain::DatabaseInspector& db, const CancelToken& cancel,
                                    std::string_view sql, size_t max_rows,
                                    std::chrono::milliseconds limit);

// A typed statement: refused ones are a result with the reason (the input trimmed, ";" kept),
// the others run with the 200-row cap.
Result<SysQueryResult> RunAdHocQuery(const domain::DatabaseInspector& db, const CancelToken& cancel,
                                     std::string_view sql, std::chrono::milliseconds limit);

}  // namespace pos::handler::sys
