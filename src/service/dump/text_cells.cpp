#include "service/dump/text_cells.h"

#include <fmt/core.h>

#include <string>
#include <utility>

#include "base/text_kinds.h"
#include "domain/record_texts.h"
#include "platform/db/identifier.h"
#include "platform/db/table_rows.h"

namespace pos::dump {

namespace {

Status Refusal(std::string_view table, int64_t row, std::string_view column, const Error& why) {
  return Fail(fmt::format("restaurando {}: fila {}, columna {}", table, row, column), why);
}

// Every row of a name column, each rewritten when its normal form differs.
Status CheckStoredNames(db::Conn& conn, std::string_view table, std::string_view column) {
  const std::string t = db::QuoteIdentifier(table);
  const std::string c = db::QuoteIdentifier(column);
  std::vector<std::pair<int64_t, std::string>> rewrites;
  auto st = conn.QueryEach(
      fmt::format("SELECT rowid, {0} FROM {1} WHERE typeof({0}) = 'text' ORDER BY rowid", c, t),
      [&](db::Row& r) -> Status {
        const std::string text = r.Text(1);
        auto stored = domain::StoredText(table, column, text);
        if (!stored) return Refusal(table, r.Int(0), column, stored.error());
        if (*stored != text) rewrites.emplace_back(r.Int(0), *std::move(stored));
        return Ok();
      });
  if (!st) return st;
  for (const auto& [rowid, name] : rewrites) {
    if (auto s = conn.Exec(fmt::format("UPDATE {} SET {} = ? WHERE rowid = ?", t, c), name, rowid);
        !s) {
      return Fail(fmt::format("restaurando {}", table), s.error());
    }
  }
  return Ok();
}

// The first row of a free text or document column past its bound, as the database measures it
// (characters of a text, bytes of a document); the rule itself then words the refusal.
Status CheckStoredLengths(db::Conn& conn, std::string_view table, std::string_view column,
                          domain::TextKind kind) {
  const bool document = kind == domain::TextKind::kDocument;
  const std::string c = db::QuoteIdentifier(column);
  const std::string measure =
      document ? fmt::format("length(CAST({} AS BLOB))", c) : fmt::format("length({})", c);
  const int64_t most = static_cast<int64_t>(text::MaxLength(kind));
  return conn.QueryEach(
      fmt::format("SELECT rowid, {0} FROM {1} WHERE typeof({0}) = 'text' AND {2} > ? ORDER BY "
                  "rowid LIMIT 1",
                  c, db::QuoteIdentifier(table), measure),
      [&](db::Row& r) -> Status {
        auto stored = domain::StoredText(table, column, r.Text(1));
        if (!stored) return Refusal(table, r.Int(0), column, stored.error());
        return Ok();
      },
      most);
}

}  // namespace

Status CheckTextCell(std::string_view table, std::string_view column, DumpValue& cell) {
  if (cell.kind != DumpValue::Kind::kText) return Ok();
  auto stored = domain::StoredText(table, column, cell.text);
  if (!stored) return std::unexpected(stored.error());
  cell.text = *std::move(stored);
  return Ok();
}

Status CheckStoredTexts(db::Conn& conn) {
  auto tables = db::ListUserTables(conn);
  if (!tables) return Fail("comprobando los textos", tables.error());
  for (const std::string& table : *tables) {
    auto columns = db::ReadTableColumns(conn, table);
    if (!columns) return Fail("comprobando los textos", columns.error());
    for (const db::TableColumn& col : *columns) {
      const domain::TextKind kind = domain::TextColumnOf(table, col.name).kind;
      auto st = kind == domain::TextKind::kName ? CheckStoredNames(conn, table, col.name)
                                                : CheckStoredLengths(conn, table, col.name, kind);
      if (!st) return st;
    }
  }
  return Ok();
}

}  // namespace pos::dump
