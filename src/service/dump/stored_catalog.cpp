#include "service/dump/stored_catalog.h"

#include <fmt/core.h>

#include <string_view>

#include "base/time.h"
#include "core/checkout/promotion_bounds.h"
#include "domain/promotions.h"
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

constexpr std::string_view kPromotions = "promotions";

// The promotion cells the engine reads, each with its kind in the row read below.
enum class Cell { kText, kInteger, kCount, kDate };
struct PromotionCell {
  std::string_view column;
  Cell kind;
};
constexpr PromotionCell kPromotionCells[] = {
    {"type", Cell::kText},
    {"value", Cell::kInteger},
    {"buy_quantity", Cell::kInteger},
    {"get_quantity", Cell::kInteger},
    {"min_amount", Cell::kInteger},
    {"max_discount", Cell::kInteger},
    {"usage_limit", Cell::kCount},
    {"usage_limit_per_customer", Cell::kCount},
    {"time_start", Cell::kText},
    {"time_end", Cell::kText},
    {"valid_from", Cell::kDate},
    {"valid_until", Cell::kDate},
};

std::string PromotionSelect() {
  std::string columns;
  for (const PromotionCell& c : kPromotionCells) {
    const std::string quoted = db::QuoteIdentifier(c.column);
    columns += fmt::format(", typeof({0}), {0}", quoted);
  }
  return fmt::format("SELECT rowid{} FROM {} ORDER BY rowid", columns,
                     db::QuoteIdentifier(kPromotions));
}

// One stored cell read as the till's promotion store reads it; a NULL counts (0) and validity
// bounds (none) stand for nothing. A refusal leaves the column in `column`.
Status ReadPromotionCell(db::Row& r, int at, const PromotionCell& c, domain::Promotion& p,
                         std::string_view& column) {
  column = c.column;
  const std::string type = r.Text(at);
  const bool null = type == "null";
  switch (c.kind) {
    case Cell::kText: {
      if (null) return Fail("falta el valor");
      if (type != "text") return Fail("el valor no es un texto");
      std::string value = r.Text(at + 1);
      if (c.column == "type") p.type = std::move(value);
      if (c.column == "time_start") p.time_start = std::move(value);
      if (c.column == "time_end") p.time_end = std::move(value);
      return Ok();
    }
    case Cell::kInteger:
    case Cell::kCount: {
      if (null && c.kind == Cell::kCount) return Ok();
      if (type != "integer") return Fail("el valor no es un número entero");
      const int64_t value = r.Int(at + 1);
      if (c.column == "value") p.value = value;
      if (c.column == "buy_quantity") p.buy_quantity = value;
      if (c.column == "get_quantity") p.get_quantity = value;
      if (c.column == "min_amount") p.min_amount = money::Amount(value);
      if (c.column == "max_discount") p.max_discount = money::Amount(value);
      if (c.column == "usage_limit") p.usage_limit = value;
      if (c.column == "usage_limit_per_customer") p.usage_limit_per_customer = value;
      return Ok();
    }
    case Cell::kDate: {
      if (null) return Ok();
      const bool end = c.column == "valid_until";
      if (type != "text") {
        return Fail(fmt::format("la fecha de {} no es una fecha", end ? "fin" : "inicio"));
      }
      const std::string text = r.Text(at + 1);
      if (text.empty()) return Ok();
      if (auto st = checkout::CheckPromotionDate(text, end); !st) return st;
      if (!ParseDBTime(text)) {
        return Fail(
            fmt::format("la fecha de {} «{}» no es una fecha", end ? "fin" : "inicio", text));
      }
      return Ok();
    }
  }
  return Ok();
}

}  // namespace

Status CheckStoredPromotions(db::Conn& conn) {
  return conn.QueryEach(PromotionSelect(), [&](db::Row& r) -> Status {
    domain::Promotion p;
    std::string_view column;
    Status st = Ok();
    int at = 1;
    for (const PromotionCell& c : kPromotionCells) {
      st = ReadPromotionCell(r, at, c, p, column);
      if (!st) break;
      at += 2;
    }
    if (st) st = checkout::CheckPromotion(p, &column);
    if (st) return Ok();
    return Fail(fmt::format("restaurando {}: fila {}, columna {}", kPromotions, r.Int(0), column),
                st.error());
  });
}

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
  return CheckStoredPromotions(conn);
}

}  // namespace pos::dump
