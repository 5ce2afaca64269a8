#pragma once
// Whole-table reading and writing for dumps and restores, generic over tables: list the user
// tables, read every row of one with its stored types, empty a table, insert rows by column
// name, and check foreign keys. Table and column names must come from ListUserTables and
// TableColumns of the same database (they are quoted, never checked here).
//
// Everything runs on the connection given; the caller owns transactions and the connection's
// foreign-key switch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/db/conn.h"

namespace pos::db {

// One cell as SQLite stores it.
struct StoredValue {
  enum class Type { kNull, kInteger, kReal, kText, kBlob };
  Type type = Type::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // kText and kBlob

  static StoredValue Null() { return {}; }
  static StoredValue Integer(int64_t v) { return {Type::kInteger, v, 0, {}}; }
  static StoredValue Real(double v) { return {Type::kReal, 0, v, {}}; }
  static StoredValue Text(std::string v) { return {Type::kText, 0, 0, std::move(v)}; }
};

struct TableColumn {
  std::string name;
  std::string declared_type;  // as written in the table definition ("DATETIME", "" ...)
};

struct TableRows {
  std::vector<TableColumn> columns;
  std::vector<std::vector<StoredValue>> rows;  // one value per column, in column order
};

// Names of the ordinary tables that are not SQLite's own, in name order. The tables that
// triggers keep (the search index, a virtual table with its shadow tables, and the catalogue's
// change mark) are not data of their own: never dumped, restored or emptied as tables. Errors:
// "listing tables: %w"; a failure while reading the names is returned unchanged.
Result<std::vector<std::string>> ListUserTables(Conn& c);
// "SELECT * FROM <table>": the result's columns (with their declared types) and every row.
Result<TableRows> ReadTableRows(Conn& c, std::string_view table);
// The table's columns in declaration order (PRAGMA table_info).
Result<std::vector<TableColumn>> ReadTableColumns(Conn& c, std::string_view table);
// "DELETE FROM <table>".
Status DeleteAllRows(Conn& c, std::string_view table);

// Inserts rows of one table whose column lists may differ from row to row; the statement of the
// previous row is reused while the column list stays the same.
class RowInserter {
 public:
  RowInserter(Conn& c, std::string table) : conn_(&c), table_(std::move(table)) {}
  // Errors: "insert row: %w".
  Status Insert(const std::vector<std::string>& columns, const std::vector<StoredValue>& values);

 private:
  Conn* conn_;
  std::string table_;
  std::vector<std::string> columns_;
  std::optional<Stmt> stmt_;
};

// "PRAGMA foreign_keys = ON/OFF" (no effect inside a transaction).
Status SetForeignKeys(Conn& c, bool on);
// A row whose reference finds no parent: its table, its place there (the rowid: in a table
// filled in order after being emptied, its 1-based row of what was written), its id (empty for
// a table without one), the referring column, the value it holds and the table it points at.
struct ForeignKeyViolation {
  std::string table;
  int64_t row = 0;
  std::string id;
  std::string column;
  std::string value;
  std::string parent;
};
// The first such row (PRAGMA foreign_key_check); nullopt when every reference holds.
Result<std::optional<ForeignKeyViolation>> FirstForeignKeyViolation(Conn& c);

}  // namespace pos::db
