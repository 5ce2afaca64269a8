/*
 * Answers an administrator's look into the database, either the list of tables or one typed query.
 * Tables and Run each set a deadline, open a fresh connection that watches it, and pass their
 * statements to RunOn, which collects the rows as text through FormatSQLCell. RunOn keeps two
 * outcomes apart: a query the database turns down is a normal answer with its reason in `refused`,
 * while trouble during reading is a failed Status. Describe serves the inspector's own statements
 * and makes a failure of both.
 */
#include "platform/db/sql_inspector.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "platform/db/identifier.h"
#include "platform/db/own_connection_internal.h"
#include "platform/db/readonly_query.h"

namespace pos::db {

namespace {

using Clock = std::chrono::steady_clock;

using Handle = internal::OwnHandle;
using Statement = internal::OwnStatement;

// The inspector allows the reading PRAGMAs besides reads.
bool allow_read_pragmas = true;

// Copies the text at once, because SQLite owns it and may overwrite it at the next call on the
// connection.
std::string Message(sqlite3* h) {
  return sqlite3_errmsg(h);
}

// One inspection connection; `deadline` must outlive it.
Result<Handle> Open(const std::string& path, int max_value_bytes, internal::RunDeadline* deadline) {
  sqlite3* raw = nullptr;
  // Without the CREATE flag a wrong path is an error and not a new empty file. NOMUTEX leaves out
  // SQLite's own locking, so the connection must stay with one thread at a time; here it lives
  // inside a single call.
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before `rc` is checked: sqlite3_open_v2 usually hands out a handle even when it fails,
  // and that one has to be closed too.
  Handle h(raw);
  if (rc != SQLITE_OK) {
    return Fail("opening sqlite connection: " +
                (raw != nullptr ? Message(raw) : std::string(sqlite3_errstr(rc))));
  }
  sqlite3_extended_result_codes(raw, 1);
  // Waits up to five seconds for a lock held by another connection before giving up with a busy
  // error.
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // Functions and virtual tables that aren't marked harmless can't be called from views or other
  // parts of the schema, so the contents of the file don't decide what runs.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  if (sqlite3_exec(raw, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail("enabling query_only mode: " + Message(raw));
  }
  sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
  // Bounds each string, blob and table row SQLite handles; a larger one ends the statement with an
  // error.
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, max_value_bytes);
  // SQLite keeps only the pointer, so the flag has to outlive the connection, which is why it is a
  // variable of the file.
  sqlite3_set_authorizer(raw, AuthorizeReadOnly, &allow_read_pragmas);
  // Called about every 1000 steps of SQLite's virtual machine, so a long query is stopped while it
  // runs and not only between rows.
  sqlite3_progress_handler(raw, 1000, internal::StopWhenLate, deadline);
  return h;
}

// How much of a result is kept: rows, the shown length of one value and of all the cells.
struct Keep {
  // The defaults mean no limit, which is what Describe uses: a list of columns cut short would be
  // wrong without showing it.
  size_t rows = SIZE_MAX;
  size_t value_bytes = SIZE_MAX;
  size_t result_bytes = SIZE_MAX;
};

// Runs `sql` on `h` under `deadline` (the one its progress handler watches); the database's
// refusal before the first row goes to `refused`.
Status RunOn(sqlite3* h, const internal::RunDeadline& deadline, std::string_view sql,
             const Keep& keep, domain::InspectedRows& out) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  Statement st(raw);
  if (rc != SQLITE_OK) {
    out.refused = internal::FailureText(h, deadline);
    return Ok();
  }
  if (raw == nullptr) return Ok();  // only blanks or comments: no result set
  // Prepare compiles the first statement only and leaves the rest in `tail`. "SELECT 1; " leaves a
  // blank and passes, "SELECT 1; SELECT 2" is refused, and so is a comment after the semicolon.
  if (tail != nullptr && !text::TrimSpace(tail).empty()) {
    out.refused = "solo se permite una consulta por vez";
    return Ok();
  }
  // A check on the compiled statement, besides the authorizer: it is false for statements that
  // would write to the database file directly.
  if (!sqlite3_stmt_readonly(raw)) {
    out.refused = "solo se permiten consultas de lectura";
    return Ok();
  }
  const int ncol = sqlite3_column_count(raw);
  size_t room = keep.result_bytes;
  bool first = true;
  for (;;) {
    const int step = sqlite3_step(raw);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) {
      // An error before any row, such as a value over the size limit or the deadline, is shown as
      // the answer to the query. Once a row has arrived the result is incomplete, so the same
      // error becomes a failure.
      if (first) {
        out.refused = internal::FailureText(h, deadline);
        return Ok();
      }
      return Fail("reading rows: " + internal::FailureText(h, deadline));
    }
    if (first) {
      for (int i = 0; i < ncol; i++) {
        const char* name = sqlite3_column_name(raw, i);
        out.columns.emplace_back(name != nullptr ? name : "");
      }
      first = false;
    }
    // Tested after the step, so the extra row proves that there is more. With a limit of 100, a
    // table of exactly 100 rows ends with SQLITE_DONE and isn't marked as truncated, one of 101
    // is.
    if (out.rows.size() >= keep.rows) {
      out.truncated = true;
      break;
    }
    std::vector<std::string> row;
    row.reserve(static_cast<size_t>(ncol));
    // Cell by cell: a row of many long values stops as soon as it would pass the room left.
    size_t row_room = room;
    for (int i = 0; i < ncol; i++) {
      std::string cell = FormatSQLCell(raw, i, keep.value_bytes);
      // Counts the text as shown. With 10 bytes left, cells of 4 and 5 bytes leave 1, and a third
      // of 3 bytes doesn't fit: the whole row is dropped, never kept in part.
      if (cell.size() > row_room) {
        out.truncated = out.too_large = true;
        break;
      }
      row_room -= cell.size();
      row.push_back(std::move(cell));
    }
    if (out.too_large) break;
    // The room shrinks only for a row that is kept.
    room = row_room;
    out.rows.push_back(std::move(row));
  }
  if (first) {
    // No row: the names still head the (empty) grid.
    for (int i = 0; i < ncol; i++) {
      const char* name = sqlite3_column_name(raw, i);
      out.columns.emplace_back(name != nullptr ? name : "");
    }
  }
  return Ok();
}

// The rows of a describing statement, or its failure with `what` naming it.
Result<domain::InspectedRows> Describe(sqlite3* h, const internal::RunDeadline& deadline,
                                       const std::string& sql, std::string_view what) {
  domain::InspectedRows rows;
  if (auto st = RunOn(h, deadline, sql, Keep{}, rows); !st) return std::unexpected(st.error());
  // The statements come from the inspector itself, so a refusal here isn't an answer to the user
  // and has to reach the caller as an error.
  if (!rows.refused.empty()) return Fail(fmt::format("{}: {}", what, rows.refused));
  return rows;
}

// Doubling the inner quotes keeps a name in one literal: it's becomes 'it''s'.
std::string QuoteLiteral(std::string_view s) {
  return "'" + text::ReplaceAll(s, "'", "''") + "'";
}

}  // namespace

std::string FormatSQLCell(sqlite3_stmt* stmt, int col, size_t max_value_bytes) {
  const int type = sqlite3_column_type(stmt, col);
  if (type == SQLITE_NULL) return "NULL";
  CellHead head = type == SQLITE_BLOB ? ReadCellHead(stmt, col, max_value_bytes)
                                      : StringifyCell(stmt, col, max_value_bytes);
  // Asked before the bytes are moved out of `head` below.
  const bool cut = head.Cut();
  std::string shown;
  if (type != SQLITE_BLOB || text::IsValidUTF8(head.bytes)) {
    shown = std::move(head.bytes);
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    // Each byte takes two digits after the prefix, so a blob cut at 65536 bytes is shown with
    // 131074 characters plus the note.
    shown.reserve(2 + 2 * head.bytes.size());
    shown = "0x";
    // The unsigned type matters: a byte from 0x80 up would otherwise be able to give a negative
    // index. 0x1f gives 1 and 15, shown as "1f".
    for (unsigned char c : head.bytes) {
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  if (cut) shown += CutValueNote(head.size);
  return shown;
}

SqlInspector::SqlInspector(std::string path, SqlInspectorLimits limits)
    : path_(std::move(path)), limits_(limits) {}

Result<std::vector<domain::InspectedTable>> SqlInspector::Tables(
    const CancelToken& cancel, std::chrono::milliseconds limit) const {
  // Declared before the connection so that it is destroyed after it, as the progress handler holds
  // its address. One deadline covers all statements of the listing, not each table anew.
  internal::RunDeadline deadline{Clock::now() + limit, &cancel, limit};
  auto h = Open(path_, limits_.max_value_bytes, &deadline);
  if (!h) return std::unexpected(h.error());
  // The second condition drops a virtual table and each table named after it with an underscore:
  // for docs_fts also docs_fts_data. An ordinary table with such a name is hidden as well. The
  // escape makes the underscore literal, as LIKE would take it for any character.
  auto names = Describe(h->get(), deadline,
                        // Data tables only: a search index and its shadow tables are the
                        // database's own bookkeeping, and a read-only connection can't open them.
                        "SELECT name FROM sqlite_master m WHERE type = 'table' AND name "
                        "NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND NOT EXISTS (SELECT 1 FROM "
                        "sqlite_master v WHERE v.type = 'table' AND v.sql LIKE 'CREATE VIRTUAL "
                        "TABLE%' AND (m.name = v.name OR m.name LIKE v.name || '\\_%' ESCAPE "
                        "'\\')) ORDER BY name",
                        "listing sqlite tables");
  if (!names) return std::unexpected(names.error());
  std::vector<domain::InspectedTable> tables;
  for (const auto& row : names->rows) {
    domain::InspectedTable t;
    t.name = row.at(0);
    auto count = Describe(h->get(), deadline, "SELECT COUNT(*) FROM " + QuoteIdentifier(t.name),
                          "counting rows for " + t.name);
    if (!count) return std::unexpected(count.error());
    if (!count->rows.empty()) t.row_count = std::stoll(count->rows[0].at(0));
    auto cols = Describe(h->get(), deadline, "PRAGMA table_info(" + QuoteLiteral(t.name) + ")",
                         "loading columns for " + t.name);
    if (!cols) return std::unexpected(cols.error());
    // cid, name, type, notnull, dflt_value, pk
    for (const auto& c : cols->rows) {
      // The cells are text by now, hence the comparison with "0". The third value is true if the
      // column accepts NULL. pk is the position within the primary key, so the second column of a
      // composite key has "2" and counts too.
      t.columns.push_back({c.at(1), c.at(2), c.at(3) == "0", c.at(4), c.at(5) != "0"});
    }
    auto fks = Describe(h->get(), deadline, "PRAGMA foreign_key_list(" + QuoteLiteral(t.name) + ")",
                        "loading foreign keys for " + t.name);
    if (!fks) return std::unexpected(fks.error());
    // id, seq, table, from, to, on_update, on_delete, match
    for (const auto& k : fks->rows) {
      // Reordered to column, parent table, parent column, then the update and delete actions. The
      // parent column reads "NULL" when the constraint names none.
      t.foreign_keys.push_back({k.at(3), k.at(2), k.at(4), k.at(5), k.at(6)});
    }
    // Gives a fixed order by parent table and column, independent of the order in which SQLite
    // lists the keys.
    std::ranges::stable_sort(t.foreign_keys, [](const auto& x, const auto& y) {
      return std::tie(x.to_table, x.from_column) < std::tie(y.to_table, y.from_column);
    });
    tables.push_back(std::move(t));
  }
  return tables;
}

// Only builds the text; it runs when the caller passes it to Run, under the same limits as a typed
// query.
std::string SqlInspector::SelectAll(std::string_view table, size_t limit) const {
  return "SELECT * FROM " + QuoteIdentifier(table) + " LIMIT " + std::to_string(limit);
}

// The caller has to look at `refused` even on success. An error comes back only if the connection
// can't be opened or reading breaks off after the first row.
Result<domain::InspectedRows> SqlInspector::Run(const CancelToken& cancel, std::string_view sql,
                                                size_t max_rows,
                                                std::chrono::milliseconds limit) const {
  internal::RunDeadline deadline{Clock::now() + limit, &cancel, limit};
  auto h = Open(path_, limits_.max_value_bytes, &deadline);
  if (!h) return std::unexpected(h.error());
  domain::InspectedRows rows;
  const Keep keep{max_rows, limits_.shown_value_bytes, limits_.max_result_bytes};
  if (auto st = RunOn(h->get(), deadline, sql, keep, rows); !st) return std::unexpected(st.error());
  return rows;
}

}  // namespace pos::db
