#pragma once
// The database dump: one JSON document that carries the rows of SQLite tables and a few side
// files between servers and back into a database. Catalogue dumps (source kCatalogSource) hold
// the catalogue tables of the master-data database; any other source marks a full dump.
//
// Plain values; no I/O here (dump_codec.h reads and writes the document).
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pos::dump {

inline constexpr std::string_view kCatalogSource = "queltpos-catalog";
inline constexpr std::string_view kFormatVersion = "1";

// One cell of a row. An export holds null, integers, reals and text; a decoded dump holds null,
// booleans, numbers as their exact decimal text, text, and lists or objects.
struct DumpValue {
  enum class Kind { kNull, kBool, kInteger, kReal, kNumber, kText, kComposite };
  Kind kind = Kind::kNull;
  bool flag = false;
  int64_t integer = 0;
  double real = 0;
  // kText: the text; kNumber: the number as written; kComposite: the list or object as compact
  // JSON.
  std::string text;

  static DumpValue Null() { return {}; }
  static DumpValue Bool(bool b) { return {Kind::kBool, b, 0, 0, {}}; }
  static DumpValue Integer(int64_t v) { return {Kind::kInteger, false, v, 0, {}}; }
  static DumpValue Real(double v) { return {Kind::kReal, false, 0, v, {}}; }
  static DumpValue Number(std::string t) { return {Kind::kNumber, false, 0, 0, std::move(t)}; }
  static DumpValue Text(std::string t) { return {Kind::kText, false, 0, 0, std::move(t)}; }
  static DumpValue Composite(std::string t) {
    return {Kind::kComposite, false, 0, 0, std::move(t)};
  }
  bool operator==(const DumpValue&) const = default;
};

// Column name to value; std::map keeps the byte order the document is written in.
using DumpRow = std::map<std::string, DumpValue>;

struct DatabaseDumpMeta {
  std::string version;          // "1"
  std::string exported_at;      // UTC, RFC 3339 whole seconds ("2026-03-01T15:04:05Z")
  std::string source;           // kCatalogSource or another text (full dump)
  std::string catalog_version;  // 16 lower-case hex digits; omitted when empty
  std::string branch;           // omitted when empty
  std::string terminal;         // omitted when empty
};

struct DatabaseDump {
  DatabaseDumpMeta meta;
  std::vector<std::string> table_order;  // the order the restore inserts in
  std::map<std::string, std::vector<DumpRow>> tables;
  std::map<std::string, std::string> files;  // side files by base name; omitted when empty
};

// The catalogue tables copied between servers (11 names).
const std::set<std::string, std::less<>>& CatalogTables();
// The tables that live in the transaction database (12 names).
const std::set<std::string, std::less<>>& TransactionTables();
// The fixed order of the 26 known tables.
std::span<const std::string_view> RestoreTableOrder();
// Known tables first in the fixed order, then the others in byte order.
std::vector<std::string> OrderTablesForRestore(const std::vector<std::string>& names);

// True for the declared column types whose text holds a point in time.
bool IsDateTimeColumn(std::string_view declared_type);

}  // namespace pos::dump
