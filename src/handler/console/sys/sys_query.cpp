/*
 * Checks a typed SQL text and runs it on a DatabaseInspector, with the outcome carried in one
 * SysQueryResult. RunAdHocQuery joins the steps: ValidateReadOnlyQuery cleans or refuses the text,
 * a reading slot is taken, then ExecuteQuery runs and times the statement. A refusal, a busy
 * answer and the database's own objection come back as a result with `error` filled, while a
 * failed run comes back as the Result's error. ExecuteQuery neither validates nor takes a slot, so
 * a direct caller answers for both.
 */
#include "handler/console/sys/sys_query.h"

#include <array>
#include <chrono>

#include "base/text.h"
#include "base/words.h"
#include "domain/query_slots.h"

namespace pos::handler::sys {

namespace {

// The words that write or control a database; refused anywhere as whole words.
constexpr std::array<std::string_view, 20> kForbiddenWords = {
    "insert",    "update",  "delete",  "alter",   "drop",  "create", "replace",
    "truncate",  "attach",  "detach",  "vacuum",  "begin", "commit", "rollback",
    "savepoint", "release", "analyze", "reindex", "grant", "revoke"};

constexpr std::string_view kReadPragmasOnly = "solo se permiten PRAGMA de lectura";

// "PRAGMA [schema.]name [(argument)]": the name and whether an argument follows.
bool ReadsOnly(std::string_view pragma_statement) {
  std::string_view rest = text::TrimSpace(pragma_statement.substr(7));
  size_t end = 0;
  while (end < rest.size() && (text::IsWordByte(rest[end]) || rest[end] == '.')) end++;
  std::string_view name = rest.substr(0, end);
  // Drops the schema: "main.table_info(sale)" leaves the name "table_info" and the argument
  // "(sale)".
  if (auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
  std::string_view after = text::TrimSpace(rest.substr(end));
  const bool has_argument = !after.empty();
  // Anything after the name but an argument in parentheses is not a reading form.
  if (has_argument && after.front() != '(') return false;
  return !name.empty() && domain::IsReadPragma(name, has_argument);
}

}  // namespace

Result<std::string> ValidateReadOnlyQuery(std::string_view sql) {
  // Semicolons and blanks are peeled off the end in turn, so "select 1 ; ;" becomes "select 1".
  std::string_view s = text::TrimSpace(sql);
  while (!s.empty() && s.back() == ';') s = text::TrimSpace(s.substr(0, s.size() - 1));
  if (s.empty()) return Fail("escribe una consulta SQL");
  // A semicolon inside a literal counts too: "select ';'" is refused.
  if (s.find(';') != std::string_view::npos) return Fail("solo se permite una consulta por vez");
  // Only the keyword tests use the lowered copy; the returned statement keeps its case, which
  // matters in literals.
  const std::string lower = text::AsciiLower(s);
  const bool is_pragma = lower.starts_with("pragma ");
  if (!lower.starts_with("select ") && !lower.starts_with("with ") && !is_pragma &&
      !lower.starts_with("explain ")) {
    return Fail("solo se permiten consultas de lectura: SELECT, WITH, PRAGMA o EXPLAIN");
  }
  if (is_pragma && (s.find('=') != std::string_view::npos || !ReadsOnly(s))) {
    return Fail(std::string(kReadPragmasOnly));
  }
  // Literals and function names are searched as well, so "select replace(a, 'x', 'y')" is refused.
  // New entries must be lower case to match.
  for (std::string_view word : kForbiddenWords) {
    if (text::ContainsWord(lower, word))
      return Fail("la consulta contiene operaciones no permitidas");
  }
  return std::string(s);
}

std::string FormatQueryDuration(Duration d) {
  // Adding half a millisecond before the integer division rounds to nearest: 37,500,000 ns gives
  // 38 ms, 499,999 ns gives 0.
  const int64_t ms = (d.ns + Duration::kMillisecond / 2) / Duration::kMillisecond;
  return Duration::Milliseconds(ms).String();
}

Result<SysQueryResult> ExecuteQuery(const domain::DatabaseInspector& db, const CancelToken& cancel,
                                    std::string_view sql, size_t max_rows,
                                    std::chrono::milliseconds limit) {
  SysQueryResult result;
  result.query = std::string(sql);
  const auto start = std::chrono::steady_clock::now();
  auto rows = db.Run(cancel, sql, max_rows, limit);
  if (!rows) return std::unexpected(rows.error());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  result.duration = FormatQueryDuration(
      Duration{std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()});
  result.error = std::move(rows->refused);
  result.columns = std::move(rows->columns);
  result.rows = std::move(rows->rows);
  result.truncated = rows->truncated;
  result.too_large = rows->too_large;
  // Counted from result.rows, because rows->rows has already been moved from.
  result.row_count = static_cast<int64_t>(result.rows.size());
  return result;
}

Result<SysQueryResult> RunAdHocQuery(const domain::DatabaseInspector& db, const CancelToken& cancel,
                                     std::string_view sql, std::chrono::milliseconds limit) {
  auto statement = ValidateReadOnlyQuery(sql);
  if (!statement) {
    SysQueryResult refused;
    refused.query = std::string(text::TrimSpace(sql));
    refused.error = statement.error().Message();
    refused.show_query = true;
    return refused;
  }
  // Taken after validation, so refused text never occupies a slot, and held by this local until
  // the run has ended.
  auto slot = domain::ReadingQuerySlots().TryTake();
  if (!slot) {
    SysQueryResult busy;
    busy.query = *statement;
    busy.error = std::string(domain::kReadingQueryBusy);
    busy.show_query = true;
    return busy;
  }
  auto result = ExecuteQuery(db, cancel, *statement, kQueryRowLimit, limit);
  if (result) result->show_query = true;
  return result;
}

}  // namespace pos::handler::sys
