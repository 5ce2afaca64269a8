/*
 * Reads back rows that are already in the tables and puts them through the checks a JSON restore
 * applies to incoming cells. CheckStoredCatalog makes three passes and stops at the first refusal:
 * the figure columns of kFigures, the texts, and the promotions. Figures are judged one cell at a
 * time, each turned into a DumpValue by StoredCell and handed to CheckCell. Promotions are read as
 * whole rows into a domain::Promotion, because their bounds relate several fields to one another.
 */
#include "service/dump/stored_catalog.h"

#include <fmt/core.h>

#include <string>

#include "base/time.h"
#include "core/checkout/promotion_bounds.h"
#include "domain/promotions.h"
#include "platform/db/identifier.h"
#include "service/dump/money_cells.h"
#include "service/dump/text_cells.h"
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
// Listing a column here is not enough to have it judged: CheckMoneyCell and CheckTaxRateCell
// answer Ok for cells they do not know, so one of the checks in CheckCell has to know it too.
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
  // SQLite keeps a type per value, not per column, so a price column can hold text. What is
  // neither null, integer nor real goes on as text, and the checks decide whether it reads as a
  // number.
  const std::string type = r.Text(type_col);
  if (type == "null") return DumpValue::Null();
  if (type == "integer") return DumpValue::Integer(r.Int(value_col));
  if (type == "real") return DumpValue::Real(r.Real(value_col));
  return DumpValue::Text(r.TextOrEmpty(value_col));
}

constexpr std::string_view kPromotions = "promotions";

// The promotion cells the bounds judge, each with the kind the till's promotion store reads it
// as and the field it fills.
enum class Cell { kText, kInteger, kCount, kDate };
// An entry sets just the member pointer its cell fills. ReadPromotionCell follows `text` for kText
// and `time` for kDate without testing them, so those kinds must set theirs; an integer kind sets
// either `number` or `amount`.
struct PromotionCell {
  std::string_view column;
  Cell kind;
  std::string domain::Promotion::*text = nullptr;
  int64_t domain::Promotion::*number = nullptr;
  money::Amount domain::Promotion::*amount = nullptr;
  Time domain::Promotion::*time = nullptr;
};
using P = domain::Promotion;
// The order here is both the order of the selected columns and the order in which a row's cells
// are read, so it decides which of two unreadable cells is reported.
constexpr PromotionCell kPromotionCells[] = {
    {"type", Cell::kText, &P::type},
    {"value", Cell::kInteger, nullptr, &P::value},
    {"buy_quantity", Cell::kInteger, nullptr, &P::buy_quantity},
    {"get_quantity", Cell::kInteger, nullptr, &P::get_quantity},
    {"min_amount", Cell::kInteger, nullptr, nullptr, &P::min_amount},
    {"max_discount", Cell::kInteger, nullptr, nullptr, &P::max_discount},
    {"usage_limit", Cell::kCount, nullptr, &P::usage_limit},
    {"usage_limit_per_customer", Cell::kCount, nullptr, &P::usage_limit_per_customer},
    {"days_of_week", Cell::kText, &P::days_of_week},
    {"time_start", Cell::kText, &P::time_start},
    {"time_end", Cell::kText, &P::time_end},
    {"valid_from", Cell::kDate, nullptr, nullptr, nullptr, &P::valid_from},
    {"valid_until", Cell::kDate, nullptr, nullptr, nullptr, &P::valid_until},
};

// Each cell takes two result columns after the rowid: typeof(type) is column 1 and type column 2,
// typeof(value) is 3 and value 4. CheckStoredPromotions steps through them in the same way, so the
// two must change together.
std::string PromotionSelect() {
  std::string columns;
  for (const PromotionCell& c : kPromotionCells) {
    const std::string quoted = db::QuoteIdentifier(c.column);
    columns += fmt::format(", typeof({0}), {0}", quoted);
  }
  return fmt::format("SELECT rowid{} FROM {} ORDER BY rowid", columns,
                     db::QuoteIdentifier(kPromotions));
}

// One stored cell (its type at `at`, its value after it) into `p`. A NULL is no limit in a usage
// limit and no bound in a validity date, as the store reads them; anywhere else the store could
// not read the row, and every checkout would fail on it.
Status ReadPromotionCell(db::Row& r, int at, const PromotionCell& c, domain::Promotion& p) {
  const std::string type = r.Text(at);
  const bool null = type == "null";
  switch (c.kind) {
    case Cell::kText:
      if (null) return Fail("falta el valor");
      if (type != "text") return Fail("el valor no es un texto");
      p.*c.text = r.Text(at + 1);
      return Ok();
    case Cell::kInteger:
    case Cell::kCount:
      if (null && c.kind == Cell::kCount) return Ok();
      // The stored type itself must be integer: a real 10.0 or the text "10" is refused, although
      // both read as whole numbers.
      if (type != "integer") return Fail("el valor no es un número entero");
      if (c.number) p.*c.number = r.Int(at + 1);
      if (c.amount) p.*c.amount = money::Amount(r.Int(at + 1));
      return Ok();
    case Cell::kDate: {
      if (null) return Ok();
      const bool end = c.column == "valid_until";
      if (type != "text") {
        return Fail(fmt::format("la fecha de {} no es una fecha", end ? "fin" : "inicio"));
      }
      const std::string text = r.Text(at + 1);
      // An empty text counts as no bound, like a NULL, and leaves the field at its default.
      if (text.empty()) return Ok();
      // Asked before parsing, so that its own message comes first; ParseDBTime then has to accept
      // the text too.
      if (auto st = checkout::CheckPromotionDate(text, end); !st) return st;
      auto bound = ParseDBTime(text);
      if (!bound) {
        return Fail(
            fmt::format("la fecha de {} «{}» no es una fecha", end ? "fin" : "inicio", text));
      }
      p.*c.time = *bound;  // for the order of the two bounds
      return Ok();
    }
  }
  return Ok();
}

Status CheckCell(std::string_view table, std::string_view column, const DumpValue& cell) {
  // Each check runs only while the earlier ones passed, so the first refusal is the one returned.
  auto checked = CheckMoneyCell(table, column, cell);
  if (checked) checked = CheckTaxRateCell(table, column, cell);
  if (checked) checked = CheckUnitCell(table, column, cell);
  return checked;
}

}  // namespace

Status CheckStoredPromotions(db::Conn& conn) {
  return conn.QueryEach(PromotionSelect(), [&](db::Row& r) -> Status {
    // A fresh promotion for each row, since NULL limits and dates leave their fields untouched and
    // would otherwise keep the values of the row before.
    domain::Promotion p;
    std::string_view column;
    Status st = Ok();
    int at = 1;
    for (const PromotionCell& c : kPromotionCells) {
      // Follows the cell being read, so that a failure names it. CheckPromotion gets its address
      // to name the cell it refuses.
      column = c.column;
      st = ReadPromotionCell(r, at, c, p);
      if (!st) break;
      at += 2;
    }
    // The bounds are only asked once every cell could be read; a half-filled promotion would be
    // judged on defaults.
    if (st) st = checkout::CheckPromotion(p, &column);
    if (st) return Ok();
    return Fail(fmt::format("restaurando {}: fila {}, columna {}", kPromotions, r.Int(0), column),
                st.error());
  });
}

Status CheckStoredCells(db::Conn& conn, std::string_view table,
                        std::span<const std::string_view> columns) {
  for (std::string_view name : columns) {
    const std::string column = db::QuoteIdentifier(name);
    // One scan per column, so refusals come in column order and only then in row order: a bad
    // price in row 28 is reported before a bad cost in row 2.
    auto st = conn.QueryEach(
        fmt::format("SELECT rowid, typeof({0}), {0} FROM {1} ORDER BY rowid", column,
                    db::QuoteIdentifier(table)),
        [&](db::Row& r) -> Status {
          // Columns 1 and 2 are the type and the value; column 0 is the rowid used in the message.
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
  if (auto st = CheckStoredTexts(conn); !st) return st;
  return CheckStoredPromotions(conn);
}

}  // namespace pos::dump
