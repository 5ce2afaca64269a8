#include "service/dump/stored_catalog.h"

#include <fmt/core.h>

#include <string>

#include "platform/db/identifier.h"
#include "service/dump/money_cells.h"
#include "service/dump/unit_cells.h"

namespace pos::dump {

namespace {

struct FigureColumns {
  std::string_view table;
  std::span<const std::string_view> columns;
};

// The master-data cells that a sale's figures, the stock and the counts are made of.
constexpr std::string_view kProducts[] = {"price", "cost", "tax_rate"};
constexpr std::string_view kPrice[] = {"price"};
constexpr std::string_view kAdjustment[] = {"price_adjustment"};
constexpr std::string_view kSurcharge[] = {"price_cents"};
constexpr std::string_view kStock[] = {"stock_fisico", "stock_logico"};
constexpr std::string_view kMovements[] = {"quantity", "stock_anterior", "stock_actual",
                                           "stock_posterior"};
constexpr std::string_view kCounted[] = {"counted_qty"};
constexpr FigureColumns kFigures[] = {
    {"products", kProducts},
    {"addons", kPrice},
    {"modifier_options", kAdjustment},
    {"icecream_surcharges", kSurcharge},
    {"stock", kStock},
    {"stock_history", kMovements},
    {"inventory_count_items", kCounted},
};

// The stored cell as a dump would carry it.
DumpValue StoredCell(db::Row& r, int type_col, int value_col) {
  const std::string type = r.Text(type_col);
  if (type == "null") return DumpValue::Null();
  if (type == "integer") return DumpValue::Integer(r.Int(value_col));
  if (type == "real") return DumpValue::Real(r.Real(value_col));
  return DumpValue::Text(r.TextOrEmpty(value_col));
}

Status CheckCell(std::string_view table, std::string_view column, const DumpValue& cell) {
  auto checked = CheckMoneyCell(table, column, cell);
  if (checked) checked = CheckTaxRateCell(table, column, cell);
  if (checked) checked = CheckUnitCell(table, column, cell);
  return checked;
}

}  // namespace

Status CheckStoredCells(db::Conn& conn, std::string_view table,
                        std::span<const std::string_view> columns) {
  for (std::string_view name : columns) {
    const std::string column = db::QuoteIdentifier(name);
    auto st = conn.QueryEach(
        fmt::format("SELECT rowid, typeof({0}), {0} FROM {1} ORDER BY rowid", column,
                    db::QuoteIdentifier(table)),
        [&](db::Row& r) -> Status {
          auto checked = CheckCell(table, name, StoredCell(r, 1, 2));
          if (checked) return Ok();
          return Fail(fmt::format("restaurando {}: fila {}, columna {}", table, r.Int(0), name),
                      checked.error());
        });
    if (!st) return st;
  }
  return Ok();
}

Status CheckStoredCatalog(db::Conn& conn) {
  for (const FigureColumns& f : kFigures) {
    if (auto st = CheckStoredCells(conn, f.table, f.columns); !st) return st;
  }
  return Ok();
}

}  // namespace pos::dump
