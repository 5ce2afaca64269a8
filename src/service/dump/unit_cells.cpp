#include "service/dump/unit_cells.h"

#include <optional>
#include <string>

#include "base/text.h"
#include "service/dump/cell_number.h"

namespace pos::dump {

namespace {

enum class UnitKind {
  kOnHand,    // units in stock: whole, 0 to kMaxHeldUnits
  kMovement,  // units moved in or out: whole, within ± kMaxHeldUnits
  kCounted,   // units counted: 0 to kMaxHeldUnits, fractions allowed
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

std::string Units(int64_t n) {
  return text::GroupDigits(static_cast<uint64_t>(n));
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
  const auto ceiling = static_cast<long double>(kMaxHeldUnits);
  if (*kind == UnitKind::kMovement) {
    if (n > ceiling || n < -ceiling) {
      return Fail("la cantidad está fuera de rango (de -" + Units(kMaxHeldUnits) + " a " +
                  Units(kMaxHeldUnits) + ")");
    }
    return Ok();
  }
  if (n < 0) return Fail("la cantidad no puede ser negativa");
  if (n > ceiling) {
    return Fail("la cantidad está fuera de rango (máximo " + Units(kMaxHeldUnits) + ")");
  }
  return Ok();
}

}  // namespace pos::dump
