#include "service/dump/unit_cells.h"

#include <optional>

#include "core/checkout/held_figures.h"
#include "service/dump/cell_number.h"

namespace pos::dump {

namespace {

enum class UnitKind {
  kOnHand,    // units in stock: whole, held units
  kMovement,  // units moved in or out: whole, moved units
  kCounted,   // units counted: held units, fractions allowed
};

struct UnitColumn {
  std::string_view table;
  std::string_view column;
  UnitKind kind;
};

constexpr UnitColumn kUnitColumns[] = {
    {"stock", "stock_fisico", UnitKind::kOnHand},
    {"stock", "stock_logico", UnitKind::kOnHand},
    {"stock_history", "quantity", UnitKind::kMovement},
    {"stock_history", "stock_anterior", UnitKind::kOnHand},
    {"stock_history", "stock_actual", UnitKind::kOnHand},
    {"stock_history", "stock_posterior", UnitKind::kOnHand},
    {"inventory_count_items", "counted_qty", UnitKind::kCounted},
};

std::optional<UnitKind> KindOf(std::string_view table, std::string_view column) {
  for (const UnitColumn& c : kUnitColumns) {
    if (c.table == table && c.column == column) return c.kind;
  }
  return std::nullopt;
}

}  // namespace

Status CheckUnitCell(std::string_view table, std::string_view column, const DumpValue& value) {
  auto kind = KindOf(table, column);
  if (!kind || value.kind == DumpValue::Kind::kNull) return Ok();
  // Lists and objects are refused by the insert itself, with its own words.
  if (value.kind == DumpValue::Kind::kComposite) return Ok();
  long double n = 0;
  if (*kind == UnitKind::kCounted) {
    const NumberCell cell = NumberOf(value);
    if (!cell.number) return Fail("la cantidad no es un número");
    n = cell.value;
  } else {
    const WholeCell cell = WholeOf(value);
    if (!cell.whole) return Fail("la cantidad no es un número entero");
    n = cell.value;
  }
  if (*kind == UnitKind::kMovement) return checkout::CheckMovedUnits(n);
  return checkout::CheckHeldUnits(n);
}

}  // namespace pos::dump
