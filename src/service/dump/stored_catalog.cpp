#include "service/dump/stored_catalog.h"

#include <fmt/core.h>

#include <string_view>

#include "platform/db/identifier.h"
#include "service/dump/money_cells.h"

namespace pos::dump {

namespace {

struct FigureColumn {
  std::string_view table;
  std::string_view column;
};

// The master-data cells that a sale's figures are made of.
constexpr FigureColumn kFigures[] = {
    {"products", "price"},
    {"products", "cost"},
    {"products", "tax_rate"},
    {"addons", "price"},
    {"modifier_options", "price_adjustment"},
    {"icecream_surcharges", "price_cents"},
};

// The stored cell as a dump would carry it.
DumpValue StoredCell(db::Row& r, int type_col, int value_col) {
  const std::string type = r.Text(type_col);
  if (type == "null") return DumpValue::Null();
  if (type == "integer") return DumpValue::Integer(r.Int(value_col));
  if (type == "real") return DumpValue::Real(r.Real(value_col));
  return DumpValue::Text(r.TextOrEmpty(value_col));
}

}  // namespace

Status CheckStoredCatalog(db::Conn& conn) {
  for (const FigureColumn& f : kFigures) {
    const std::string column = db::QuoteIdentifier(f.column);
    auto st = conn.QueryEach(fmt::format("SELECT rowid, typeof({0}), {0} FROM {1} ORDER BY rowid",
                                         column, db::QuoteIdentifier(f.table)),
                             [&](db::Row& r) -> Status {
                               const DumpValue cell = StoredCell(r, 1, 2);
                               auto checked = CheckMoneyCell(f.table, f.column, cell);
                               if (checked) checked = CheckTaxRateCell(f.table, f.column, cell);
                               if (checked) return Ok();
                               return Fail(fmt::format("restaurando {}: fila {}, columna {}",
                                                       f.table, r.Int(0), f.column),
                                           checked.error());
                             });
    if (!st) return st;
  }
  return Ok();
}

}  // namespace pos::dump
