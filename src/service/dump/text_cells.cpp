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

// The rows of a column of `kind` that its rule could refuse or store otherwise, as a condition
// on the column `c`; empty for every row. Plain ASCII text within the kind's alphabet and bound is
// stored as it is (composing leaves it alone), so a database of millions of ids is not asked
// row by row; a NUL ends SQLite's reading of a text, so a text holding one is always asked.
std::string Suspect(text::TextKind kind, const std::string& c) {
  using text::TextKind;
  std::string outside;  // a GLOB class of what the kind's plain rows hold
  switch (kind) {
    case TextKind::kId:
      outside = "[^-_A-Za-z0-9]";
      break;
    case TextKind::kCode:
      outside = "[^-_.A-Za-z0-9]";
      break;
    case TextKind::kTaxId:
      outside = "[^-.A-Za-z0-9]";
      break;
    case TextKind::kPhone:
      outside = "[^-0-9 +().]";
      break;
    case TextKind::kFree:
    case TextKind::kReference:
    case TextKind::kLine:
      outside = "[^ -~]";
      break;
    case TextKind::kName:
    case TextKind::kTillId:
    case TextKind::kUserName:
      // A name's blanks are folded and trimmed, and a blank one is refused.
      return fmt::format(
          "instr(CAST({0} AS BLOB), X'00') > 0 OR {0} GLOB '*[^ -~]*' OR {0} GLOB ' *' OR {0} "
          "GLOB '* ' OR {0} GLOB '*  *' OR {0} = '' OR length({0}) > {1}",
          c, text::MaxLength(kind));
    case TextKind::kDocument:
      return fmt::format("length(CAST({} AS BLOB)) > {}", c, text::MaxLength(kind));
    case TextKind::kEmail:
    case TextKind::kPrinterCommand:
      return {};
  }
  return fmt::format("instr(CAST({0} AS BLOB), X'00') > 0 OR {0} GLOB '*{1}*' OR length({0}) > {2}",
                     c, outside, text::MaxLength(kind));
}

// Every row of a column its rule could refuse or store otherwise: the first refusal named by
// its row, the others rewritten as the column stores them.
Status CheckStoredColumn(db::Conn& conn, std::string_view table, std::string_view column,
                         text::TextKind kind) {
  const std::string t = db::QuoteIdentifier(table);
  const std::string c = db::QuoteIdentifier(column);
  const std::string suspect = Suspect(kind, c);
  std::vector<std::pair<int64_t, std::string>> rewrites;
  auto st = conn.QueryEach(
      fmt::format("SELECT rowid, {0} FROM {1} WHERE typeof({0}) = 'text'{2} ORDER BY rowid", c, t,
                  suspect.empty() ? "" : " AND (" + suspect + ")"),
      [&](db::Row& r) -> Status {
        const std::string text = r.Text(1);
        auto stored = domain::StoredText(table, column, text);
        if (!stored) return Refusal(table, r.Int(0), column, stored.error());
        if (*stored != text) rewrites.emplace_back(r.Int(0), *std::move(stored));
        return Ok();
      });
  if (!st) return st;
  for (const auto& [rowid, text] : rewrites) {
    if (auto s = conn.Exec(fmt::format("UPDATE {} SET {} = ? WHERE rowid = ?", t, c), text, rowid);
        !s) {
      return Fail(fmt::format("restaurando {}", table), s.error());
    }
  }
  return Ok();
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
      auto st = CheckStoredColumn(conn, table, col.name, kind);
      if (!st) return st;
    }
  }
  return Ok();
}

}  // namespace pos::dump
