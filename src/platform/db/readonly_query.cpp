#include "platform/db/readonly_query.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/text.h"
#include "base/time.h"
#include "domain/inspector.h"
#include "domain/query_slots.h"
#include "platform/db/errors_internal.h"
#include "platform/db/own_connection_internal.h"
#include "platform/db/readonly_guard.h"

namespace pos::db {

namespace {

using Clock = std::chrono::steady_clock;

Error HandleError(sqlite3* h) {
  return internal::SqliteError(sqlite3_errmsg(h), sqlite3_extended_errcode(h));
}

// A failure of the statement itself: the time limit or a cancellation said in Spanish.
Error RunError(sqlite3* h, const internal::RunDeadline& deadline) {
  return internal::SqliteError(internal::FailureText(h, deadline), sqlite3_extended_errcode(h));
}

// A URI that opens `path` read-only, for ATTACH: every byte outside the unreserved set is
// percent-encoded, so "?" and "#" in a folder name stay part of the path.
std::string ReadOnlyURI(std::string_view path) {
  // `/a b?` becomes `file:/a%20b%3F?mode=ro`. The loop takes unsigned char because std::isalnum is
  // undefined for negative values.
  std::string out = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  out += "?mode=ro";
  return out;
}

Status Exec(sqlite3* h, const char* sql) {
  if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(HandleError(h));
  }
  return Ok();
}

bool IsDateTimeDecl(const char* decl) {
  // SQLite gives no declared type for an expression, so `max(created_at)` is not taken for a date
  // and keeps its stored text.
  if (decl == nullptr) return false;
  std::string d = text::AsciiLower(decl);
  return d == "date" || d == "datetime" || d == "timestamp";
}

}  // namespace

int AuthorizeReadOnly(void* allow_read_pragmas, int action, const char* a, const char* b,
                      const char*, const char*) {
  switch (action) {
    case SQLITE_READ:
      // SQLITE_IGNORE on a column makes it read as NULL.
      if (a != nullptr && b != nullptr && sqlite3_stricmp(a, "cashiers") == 0 &&
          sqlite3_stricmp(b, "pin") == 0) {
        return SQLITE_IGNORE;
      }
      return SQLITE_OK;
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_PRAGMA:
      return allow_read_pragmas != nullptr && a != nullptr && domain::IsReadPragma(a, b != nullptr)
                 ? SQLITE_OK
                 : SQLITE_DENY;
    // Actions not listed above are denied, among them writes, transactions and ATTACH; a new kind
    // of read needs its own case.
    default:
      return SQLITE_DENY;
  }
}

// Takes the shortest round-trip digits from to_chars in scientific form and places the decimal
// point itself. 987.5 arrives as `9.875e+02`: digits `9875`, exponent 2, so three digits stand
// before the point.
std::string FormatReal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // -0.0 also compares equal to 0, so only the sign bit tells them apart.
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  // The longest shortest form of a double has 24 characters (sign, 17 digits, point, `e-308`), so
  // the buffer cannot run out and the error code is dropped.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  // atoi accepts the leading plus of `+02`, which from_chars would not; the std::string supplies
  // the terminator atoi needs.
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  bool negative = mant.front() == '-';
  if (negative) mant.remove_prefix(1);
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  std::string out = negative ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}{:02}", exp < 0 ? '-' : '+', std::abs(exp));
    return out;
  }
  if (exp < 0) {
    // 0.0001 is digit `1` with exponent -4: three zeros after `0.`, then the digit.
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    return out;
  }
  size_t int_len = static_cast<size_t>(exp) + 1;
  // Too few digits for the integer part are filled with zeros: 100 arrives as `1e+02`, and `1`
  // gains two zeros.
  if (digits.size() <= int_len) {
    out += digits + std::string(int_len - digits.size(), '0');
  } else {
    out += digits.substr(0, int_len) + "." + digits.substr(int_len);
  }
  return out;
}

CellHead ReadCellHead(sqlite3_stmt* stmt, int col, size_t max_bytes) {
  // The value is the row's own: its pointer copies nothing, only the start taken below does.
  const bool blob = sqlite3_column_type(stmt, col) == SQLITE_BLOB;
  const auto* p = static_cast<const char*>(blob ? sqlite3_column_blob(stmt, col)
                                                : sqlite3_column_text(stmt, col));
  CellHead head;
  // The length is asked after the pointer, because sqlite3_column_text may convert the value and
  // the length must be that of the converted bytes.
  head.size = static_cast<size_t>(sqlite3_column_bytes(stmt, col));
  // A zero-length blob has a null pointer; it comes back empty and not cut.
  if (p == nullptr) return head;
  head.bytes = text::CutUTF8(std::string_view(p, head.size), max_bytes);
  return head;
}

std::string CutValueNote(size_t size) {
  return fmt::format("… ({} bytes)", text::GroupDigits(size));
}

CellHead StringifyCell(sqlite3_stmt* stmt, int col, size_t max_bytes) {
  // Numbers and dates carry their own length as `size`, so Cut() is false for them and `max_bytes`
  // does not apply.
  const auto whole = [](std::string text) {
    const size_t n = text.size();
    return CellHead{std::move(text), n};
  };
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      return whole(std::to_string(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT:
      return whole(FormatReal(sqlite3_column_double(stmt, col)));
    default: {
      CellHead head = ReadCellHead(stmt, col, max_bytes);
      // Only a complete text is parsed as a date. Blobs reach this branch too and are left out by
      // the type test; a text that does not parse is returned as stored.
      if (!head.Cut() && sqlite3_column_type(stmt, col) == SQLITE_TEXT &&
          IsDateTimeDecl(sqlite3_column_decltype(stmt, col))) {
        if (auto t = ParseDBTime(head.bytes)) return whole(FormatRFC3339(*t));
      }
      return head;
    }
  }
}

ReadOnlyQueryRunner::ReadOnlyQueryRunner(MtDB mt, TxDB tx, std::string tx_path,
                                         ReadOnlyQueryLimits limits)
    : mt_(std::move(mt)), tx_(std::move(tx)), tx_path_(std::move(tx_path)), limits_(limits) {}

Result<domain::QueryResult> ReadOnlyQueryRunner::RunReadOnlyQuery(const CancelToken& cancel,
                                                                  std::string_view sql) {
  if (!mt_) return Fail("database not configured");
  auto guarded = SanitizeReadOnlyQuery(sql);
  if (!guarded) return std::unexpected(guarded.error());
  // Taken after the guard, so refused text uses no slot; with no slot free the run fails at once
  // instead of waiting.
  auto slot = domain::ReadingQuerySlots().TryTake();
  if (!slot) return Fail(std::string(domain::kReadingQueryBusy));
  // Declared before `conn` so that it outlives the connection whose progress handler holds its
  // address. The time spent opening and attaching counts towards the limit.
  internal::RunDeadline deadline{Clock::now() + limits_.time_limit, &cancel, limits_.time_limit};

  sqlite3* raw = nullptr;
  // SQLITE_OPEN_URI is what lets the later ATTACH understand `file:...?mode=ro`.
  int rc = sqlite3_open_v2(mt_.Path().c_str(), &raw,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // A failed open usually still yields a handle, which must be closed and holds the error text; it
  // is null only when SQLite could not allocate it.
  internal::OwnHandle conn(raw);
  if (rc != SQLITE_OK) {
    return Fail("abriendo conexión",
                raw ? HandleError(raw) : internal::SqliteError(sqlite3_errstr(rc), rc));
  }
  sqlite3* h = conn.get();
  sqlite3_extended_result_codes(h, 1);
  sqlite3_busy_timeout(h, 5000);
  sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // Functions and virtual tables not marked harmless can no longer be used from views, triggers or
  // other schema text of the file.
  sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  if (auto s = Exec(h, "PRAGMA query_only = ON"); !s) {
    return Fail("activando modo solo lectura", s.error());
  }
  if (!text::TrimSpace(tx_path_).empty()) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(h, "ATTACH DATABASE ? AS tx", -1, &st, nullptr);
    internal::OwnStatement attach(st);
    std::string uri = ReadOnlyURI(tx_path_);
    if (rc == SQLITE_OK) {
      rc = sqlite3_bind_text(st, 1, uri.c_str(), static_cast<int>(uri.size()), SQLITE_TRANSIENT);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
      return Fail("adjuntando base transaccional", HandleError(h));
    }
  }
  // From here on nothing may be attached, written or switched.
  sqlite3_limit(h, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(h, SQLITE_LIMIT_LENGTH, limits_.max_value_bytes);
  sqlite3_set_authorizer(h, AuthorizeReadOnly, nullptr);
  // SQLite calls StopWhenLate about every 1000 virtual machine steps, so a statement that yields
  // no rows for a long time can also be stopped.
  sqlite3_progress_handler(h, 1000, internal::StopWhenLate, &deadline);

  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  rc = sqlite3_prepare_v2(h, guarded->c_str(), static_cast<int>(guarded->size()), &st, &tail);
  internal::OwnStatement stmt(st);
  if (rc != SQLITE_OK) return Fail("ejecutando consulta", RunError(h, deadline));
  // A second test of what the guard promised, now by SQLite's own parser: one statement was
  // compiled, it writes nothing and no text follows it.
  if (st == nullptr || !sqlite3_stmt_readonly(st) || (tail != nullptr && *tail != '\0')) {
    return Fail("ejecutando consulta", Error("la sentencia no es de solo lectura"));
  }

  domain::QueryResult result;
  result.sql = *guarded;
  int ncol = sqlite3_column_count(st);
  for (int i = 0; i < ncol; ++i) {
    const char* name = sqlite3_column_name(st, i);
    result.columns.emplace_back(name ? name : "");
  }
  // Room left for the cells' text: a cell that would pass it ends the reading before it is
  // copied, so no value is taken whole only to be dropped.
  size_t room = limits_.max_result_bytes;
  for (;;) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return Fail("iterando resultados", RunError(h, deadline));
    // Needed for statements that bring their own limit word, since the guard adds none to them.
    // The row after the 500th is stepped to but not kept.
    if (result.rows.size() >= static_cast<size_t>(kReadOnlyRowLimit)) {
      result.truncated = true;
      break;
    }
    std::vector<std::string> row;
    row.reserve(static_cast<size_t>(ncol));
    // The row is charged to a copy of the budget, and `room` changes only once the whole row fits.
    // With 10 bytes left and cells of 6 and 5, the second may take 4, comes back cut, and the
    // entire row is dropped.
    size_t row_room = room;
    for (int i = 0; i < ncol; ++i) {
      CellHead cell = StringifyCell(st, i, row_room);
      // The size test is for numbers and dates, which StringifyCell returns whole even when they
      // exceed the room.
      if (cell.Cut() || cell.bytes.size() > row_room) {
        result.truncated = true;
        break;
      }
      row_room -= cell.bytes.size();
      row.push_back(std::move(cell.bytes));
    }
    if (result.truncated) break;
    room = row_room;
    result.rows.push_back(std::move(row));
    ++result.row_count;
  }
  return result;
}

namespace {

Result<std::vector<std::string>> TableColumnNames(const Database& db, const std::string& table) {
  // The name is passed as a string literal with its single quotes doubled; column 1 of table_info
  // is the column name.
  auto names = db.QueryList(
      fmt::format("PRAGMA table_info({})", "'" + text::ReplaceAll(table, "'", "''") + "'"),
      [](Row& r) { return r.Text(1); });
  if (!names) return Fail(fmt::format("leyendo columnas de {}", table), names.error());
  return names;
}

}  // namespace

Status DescribeTables(const Database& db, std::string_view prefix, std::string& out) {
  // The underscore is escaped because LIKE reads a bare one as any character, which would also
  // hide a table called `sqliteX`.
  auto tables = db.QueryList(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
      "ESCAPE '\\' ORDER BY name",
      [](Row& r) { return r.Text(0); });
  if (!tables) return std::unexpected(tables.error());
  // Lines are appended as tables are read, so after a failure `out` keeps those of the earlier
  // tables.
  for (const std::string& table : *tables) {
    auto cols = TableColumnNames(db, table);
    if (!cols) return std::unexpected(cols.error());
    std::vector<std::string> shown;
    for (std::string& c : *cols) {
      // The PIN reads as NULL in every run; the model need not know the column exists.
      if (text::EqualFold(table, "cashiers") && text::EqualFold(c, "pin")) continue;
      shown.push_back(std::move(c));
    }
    if (shown.empty()) continue;
    out += fmt::format("{}{}({})\n", prefix, table, text::Join(shown, ", "));
  }
  return Ok();
}

Result<std::string> ReadOnlyQueryRunner::QueryableSchema(const CancelToken&) {
  if (!mt_) return Fail("database not configured");
  std::string out;
  if (auto s = DescribeTables(mt_, "", out); !s) return std::unexpected(s.error());
  if (tx_) {
    // The prefix matches the schema name RunReadOnlyQuery attaches under, so the listed names can
    // be used in a statement as they stand.
    if (auto s = DescribeTables(tx_, "tx.", out); !s) return std::unexpected(s.error());
  }
  return out;
}

}  // namespace pos::db
