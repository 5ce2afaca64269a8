/*
 * Moves whole tables between the database and memory while keeping the storage class of each
 * value. ReadTableRows takes rows out as StoredValue, and RowInserter binds them back one row at a
 * time through a statement it reuses. The remaining functions list the tables and columns, empty a
 * table, switch foreign key enforcement and describe the first broken reference. Table names from
 * callers go through QuoteIdentifier or are bound as parameters.
 */
#include "platform/db/table_rows.h"

#include <sqlite3.h>

#include "platform/db/identifier.h"

namespace pos::db {

namespace {

// Goes by the class of the value itself and not by the declared column type, because SQLite can
// hold different classes in one column. A text "007" thus stays text and doesn't turn into 7.
StoredValue ReadCell(sqlite3_stmt* st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      return StoredValue::Integer(sqlite3_column_int64(st, col));
    case SQLITE_FLOAT:
      return StoredValue::Real(sqlite3_column_double(st, col));
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      // Asked after the text pointer, the order SQLite advises, as fetching the text may convert
      // the value. Using the length keeps text with zero bytes inside whole.
      int n = sqlite3_column_bytes(st, col);
      return StoredValue::Text(std::string(p ? p : "", static_cast<size_t>(n)));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
      int n = sqlite3_column_bytes(st, col);
      StoredValue v;
      v.type = StoredValue::Type::kBlob;
      // SQLite returns a null pointer for a blob of length zero. The value then stays a blob
      // without bytes and doesn't become NULL.
      if (p != nullptr) v.bytes.assign(p, static_cast<size_t>(n));
      return v;
    }
    default:
      return StoredValue::Null();
  }
}

Status BindValue(Stmt& st, int pos, const StoredValue& v) {
  switch (v.type) {
    case StoredValue::Type::kNull:
      return st.Bind(pos, kNull);
    case StoredValue::Type::kInteger:
      return st.Bind(pos, v.integer);
    case StoredValue::Type::kReal:
      return st.Bind(pos, v.real);
    case StoredValue::Type::kText:
      return st.Bind(pos, v.bytes);
    case StoredValue::Type::kBlob:
      // Bound by hand so that the bytes go in as a blob and not as text. SQLITE_TRANSIENT makes
      // SQLite take its own copy.
      if (int rc = sqlite3_bind_blob(st.Handle(), pos, v.bytes.data(),
                                     static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
          rc != SQLITE_OK)
        return Fail(sqlite3_errstr(rc));
      return Ok();
  }
  return Ok();
}

}  // namespace

Result<std::vector<std::string>> ListUserTables(Conn& c) {
  // The type filter leaves out views, virtual tables and their shadow tables. The escaped
  // underscore is literal: panel_log is skipped, while a table called panels is listed.
  auto st = c.Query(
      "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND name NOT "
      "LIKE 'sqlite_%' AND name <> 'catalog_changes' AND name NOT LIKE 'panel\\_%' ESCAPE '\\' "
      "ORDER BY name");
  if (!st) return Fail("listing tables", st.error());
  std::vector<std::string> out;
  for (;;) {
    auto more = st->Step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    Row r = st->CurrentRow();
    out.push_back(r.Text(0));
    // Reading a column reports no error by itself; the row remembers it, so it is checked after
    // the read.
    if (!r.Ok()) return std::unexpected(r.Status().error());
  }
  return out;
}

// Holds the full table in memory. The values of each row stand in the order of `columns`, which is
// filled even if the table is empty.
Result<TableRows> ReadTableRows(Conn& c, std::string_view table) {
  auto st = c.Prepare("SELECT * FROM " + QuoteIdentifier(table));
  if (!st) return std::unexpected(st.error());
  sqlite3_stmt* h = st->Handle();
  TableRows out;
  const int n = sqlite3_column_count(h);
  out.columns.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(h, i);
    // Null for a column declared without a type, stored as an empty string.
    const char* decl = sqlite3_column_decltype(h, i);
    out.columns.push_back({name ? name : "", decl ? decl : ""});
  }
  for (;;) {
    auto more = st->Step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    std::vector<StoredValue> row;
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(ReadCell(h, i));
    out.rows.push_back(std::move(row));
  }
  return out;
}

Result<std::vector<TableColumn>> ReadTableColumns(Conn& c, std::string_view table) {
  return c.QueryList("PRAGMA table_info(" + QuoteIdentifier(table) + ")", [](Row& r) {
    return TableColumn{r.Text(1), r.TextOrEmpty(2)};
  });
}

Status DeleteAllRows(Conn& c, std::string_view table) {
  // While foreign keys are enforced, rows that others refer to can make this fail or take those
  // others along, depending on their ON DELETE rule.
  return c.Exec("DELETE FROM " + QuoteIdentifier(table));
}

Status RowInserter::Insert(const std::vector<std::string>& columns,
                           const std::vector<StoredValue>& values) {
  if (columns.empty() || columns.size() != values.size())
    return Fail("insert row: columnas y valores no coinciden");
  // The statement is built once and kept while the column list stays the same, order included:
  // after (a, b), a call with (b, a) prepares anew. Otherwise it is reset, since SQLite refuses
  // new bindings on a statement that has run and wasn't reset.
  if (!stmt_ || columns != columns_) {
    std::string names, marks;
    for (const auto& col : columns) {
      if (!names.empty()) {
        names += ", ";
        marks += ", ";
      }
      names += QuoteIdentifier(col);
      marks += '?';
    }
    // Dropped before preparing, so that after a failure the next call prepares again and doesn't
    // reuse a statement for other columns.
    stmt_.reset();
    auto st = conn_->Prepare("INSERT INTO " + QuoteIdentifier(table_) + " (" + names +
                             ") VALUES (" + marks + ")");
    if (!st) return Fail("insert row", st.error());
    stmt_.emplace(std::move(*st));
    columns_ = columns;
  } else if (auto r = stmt_->Reset(); !r) {
    return Fail("insert row", r.error());
  }
  for (size_t i = 0; i < values.size(); ++i) {
    // Parameters count from 1. As both lists have equal length, each one is bound anew and no
    // value of the previous row remains.
    if (auto b = BindValue(*stmt_, static_cast<int>(i + 1), values[i]); !b)
      return Fail("insert row", b.error());
  }
  if (auto r = stmt_->Run(); !r) return Fail("insert row", r.error());
  return Ok();
}

Status SetForeignKeys(Conn& c, bool on) {
  return c.ExecScript(on ? "PRAGMA foreign_keys = ON;" : "PRAGMA foreign_keys = OFF;");
}

// An empty optional means that no reference is broken. Only the check itself can fail the call;
// the later lookups add detail, and a field whose lookup fails keeps its default.
Result<std::optional<ForeignKeyViolation>> FirstForeignKeyViolation(Conn& c) {
  ForeignKeyViolation v;
  int64_t fk = 0;
  {
    // The block ends the statement before the lookups below, after its first row; further
    // violations aren't read.
    auto st = c.Query("PRAGMA foreign_key_check");
    if (!st) return std::unexpected(st.error());
    auto more = st->Step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<ForeignKeyViolation>();
    Row r = st->CurrentRow();
    v.table = r.Text(0);
    // SQLite gives NULL as the row for a WITHOUT ROWID table, which becomes 0 here.
    v.row = r.IntOrZero(1);
    v.parent = r.Text(2);
    // The number of the constraint, the same as `id` in foreign_key_list, and so the link to the
    // column name. For a composite key LIMIT 1 keeps a single column.
    fk = r.IntOrZero(3);
    if (!r.Ok()) return std::unexpected(r.Status().error());
  }
  // The names come from the schema itself, never from the rows.
  auto column = c.QueryText("SELECT \"from\" FROM pragma_foreign_key_list(?) WHERE id = ? LIMIT 1",
                            v.table, fk);
  if (column) v.column = std::move(*column);
  const std::string table = QuoteIdentifier(v.table);
  if (!v.column.empty()) {
    auto value = c.QueryText(
        "SELECT CAST(" + QuoteIdentifier(v.column) + " AS TEXT) FROM " + table + " WHERE rowid = ?",
        v.row);
    if (value) v.value = std::move(*value);
  }
  auto has_id = c.QueryInt("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = 'id'", v.table);
  // Asked first because a table need not have an id column, and naming an absent one would make
  // the query fail.
  if (has_id && *has_id > 0) {
    auto id = c.QueryText("SELECT CAST(id AS TEXT) FROM " + table + " WHERE rowid = ?", v.row);
    if (id) v.id = std::move(*id);
  }
  return std::optional<ForeignKeyViolation>(std::move(v));
}

}  // namespace pos::db
