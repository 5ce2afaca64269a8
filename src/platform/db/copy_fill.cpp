/*
 * Fills tables of a connection's main database from another file attached to that same connection.
 * A whole refill runs AttachCopy, then RefillFromAttachedCopy inside the caller's transaction,
 * then DetachCopy, and the three are tied together by the schema name kCopySchema. The refill
 * works out which columns both sides have and hands them to CopyTableRows, which takes the schema
 * as a parameter and so serves other attached files too. CopyTableRows inserts with one statement
 * and goes row by row only to find out which row to name in an error.
 */
#include "platform/db/copy_fill.h"

#include <fmt/core.h>

#include <filesystem>
#include <set>
#include <vector>

#include "base/log.h"
#include "platform/db/identifier.h"
#include "platform/db/pending_charges.h"
#include "platform/db/row_refusal.h"
#include "platform/db/table_rows.h"

namespace pos::db {

namespace {

constexpr char kCopySchema[] = "copia";

Result<std::set<std::string, std::less<>>> CopyTables(Conn& c) {
  auto names = c.QueryList(std::string("SELECT name FROM ") + kCopySchema +
                               ".sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'",
                           [](Row& r) { return r.Text(0); });
  if (!names) return std::unexpected(names.error());
  return std::set<std::string, std::less<>>(names->begin(), names->end());
}

// A table the copy lacks gives an empty set, not an error, because table_info then returns no
// rows.
Result<std::set<std::string, std::less<>>> CopyColumns(Conn& c, const std::string& table) {
  auto names = c.QueryList(
      std::string("PRAGMA ") + kCopySchema + ".table_info(" + QuoteIdentifier(table) + ")",
      [](Row& r) { return r.Text(1); });
  if (!names) return std::unexpected(names.error());
  return std::set<std::string, std::less<>>(names->begin(), names->end());
}

// The reason a row was refused, in the words of the restores; SQLite's own to the log.
Error RowRefusal(std::string_view table, int64_t row, const Error& cause) {
  log::Printf("[restore] {} fila {}: {}", table, row, cause.Message());
  return Error(fmt::format("fila {}: {}", row, RowRefusalReason(cause.Message())), cause);
}

}  // namespace

// Only `table` is quoted here; `schema`, `columns` and `where` go into the SQL as they stand.
Result<int64_t> CopyTableRows(Conn& c, std::string_view schema, std::string_view table,
                              const std::string& columns, std::string_view where) {
  const std::string from = std::string(schema) + "." + QuoteIdentifier(table);
  const std::string insert = "INSERT INTO main." + QuoteIdentifier(table) + " (" + columns +
                             ") SELECT " + columns + " FROM " + from;
  // The parentheses keep an OR inside `where` from escaping the rowid test it is joined to.
  const std::string filter = where.empty() ? std::string() : " AND (" + std::string(where) + ")";
  // A savepoint nests in the caller's transaction, so a refused copy is undone without ending that
  // transaction.
  if (auto st = c.ExecScript("SAVEPOINT copy_rows"); !st) return std::unexpected(st.error());
  auto n = c.ExecChanges(insert + (where.empty() ? "" : " WHERE " + std::string(where)));
  if (n) {
    if (auto st = c.ExecScript("RELEASE copy_rows"); !st) return std::unexpected(st.error());
    return n;
  }
  // A row the table refused: the rows one at a time find the one to name. Any other failure
  // (the disk, a trigger) is no row's.
  Error failed = n.error();
  (void)c.ExecScript("ROLLBACK TO copy_rows");
  // ROLLBACK TO leaves the savepoint open, so each failing path also has to release it.
  if (failed.Message().find("constraint failed") == std::string::npos) {
    (void)c.ExecScript("RELEASE copy_rows");
    return std::unexpected(failed);
  }
  auto rowids =
      c.QueryList("SELECT rowid FROM " + from + " ORDER BY rowid", [](Row& r) { return r.Int(0); });
  if (rowids) {
    for (size_t i = 0; i < rowids->size(); ++i) {
      // Rows that went in stay until the search ends, so a key repeated within the file fails at
      // its second use. With rowids 4, 9 and 12, where 12 repeats the key of 4, the row named is
      // 3. Rows `where` leaves out insert nothing but still count.
      auto one = c.ExecChanges(insert + " WHERE rowid = ?" + filter, (*rowids)[i]);
      if (!one) {
        failed = RowRefusal(table, static_cast<int64_t>(i + 1), one.error());
        break;
      }
    }
  }
  (void)c.ExecScript("ROLLBACK TO copy_rows");
  (void)c.ExecScript("RELEASE copy_rows");
  // Still the first error when no single row failed on its own.
  return std::unexpected(failed);
}

Status AttachCopy(Conn& c, const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (auto st = c.Exec(std::string("ATTACH DATABASE ? AS ") + kCopySchema, path); !st) {
    // A file with a database's first bytes and nothing of one behind them fails here.
    return Fail(Error("abriendo la copia " + name + ": " + st.error().Message(), ErrNotACopy()));
  }
  return Ok();
}

const Error& ErrNotACopy() {
  static const Error kErr("not a copy of the database");
  return kErr;
}

Status DetachCopy(Conn& c) {
  return c.Exec(std::string("DETACH DATABASE ") + kCopySchema);
}

Result<int64_t> RefillFromAttachedCopy(Conn& c) {
  auto live = ListUserTables(c);
  if (!live) return std::unexpected(live.error());
  // A file that is not a database fails at this first read of it.
  auto copy = CopyTables(c);
  if (!copy) {
    return Fail(Error("abriendo la copia " + std::filesystem::path(c.Path()).filename().string() +
                          ": " + copy.error().Message(),
                      ErrNotACopy()));
  }
  // One common table name is enough, and it is checked before anything is emptied.
  bool shared = false;
  for (const std::string& t : *live) shared = shared || copy->contains(t);
  if (!shared) {
    return Fail(
        Error("la copia no es una copia de " + std::filesystem::path(c.Path()).filename().string(),
              ErrNotACopy()));
  }

  int64_t rows = 0;
  // A failure in this loop leaves earlier tables already replaced; the caller's rollback brings
  // them back.
  for (const std::string& table : *live) {
    if (auto st = EmptyForReplacement(c, table); !st) {
      return Fail("restaurando " + table, st.error());
    }
    if (!copy->contains(table)) continue;
    auto columns = ReadTableColumns(c, table);
    if (!columns) return Fail("restaurando " + table, columns.error());
    auto in_copy = CopyColumns(c, table);
    if (!in_copy) return Fail("restaurando " + table, in_copy.error());
    std::string names;
    for (const TableColumn& col : *columns) {
      // With id, name and uom here and id, name and role in the copy, the list is "id", "name";
      // uom takes its default.
      if (!in_copy->contains(col.name)) continue;
      if (!names.empty()) names += ", ";
      names += QuoteIdentifier(col.name);
    }
    // An INSERT with no columns listed would not be valid SQL.
    if (names.empty()) continue;
    auto n = CopyTableRows(c, kCopySchema, table, names, IncomingRowsWhere(table));
    if (!n) return Fail("restaurando " + table, n.error());
    rows += *n;
  }
  return rows;
}

}  // namespace pos::db
