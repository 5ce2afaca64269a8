#include "service/dump/money_cells.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "core/checkout/ceilings.h"

namespace pos::dump {

namespace {

enum class MoneyKind {
  kPrice,        // a price or a cost: 0 to the sale ceiling
  kSaleAmount,   // a figure of one sale or payment: within ± the sale ceiling
  kShiftAmount,  // a figure summed over a shift: any whole number of 64 bits
};

struct MoneyColumn {
  std::string_view table;
  std::string_view column;
  MoneyKind kind;
};

constexpr MoneyColumn kMoneyColumns[] = {
    {"products", "price", MoneyKind::kPrice},
    {"products", "cost", MoneyKind::kPrice},
    {"addons", "price", MoneyKind::kPrice},
    {"modifier_options", "price_adjustment", MoneyKind::kSaleAmount},
    {"icecream_surcharges", "price_cents", MoneyKind::kPrice},
    {"promotions", "min_amount", MoneyKind::kSaleAmount},
    {"promotions", "max_discount", MoneyKind::kSaleAmount},
    {"sales", "subtotal", MoneyKind::kSaleAmount},
    {"sales", "tax_total", MoneyKind::kSaleAmount},
    {"sales", "discount_total", MoneyKind::kSaleAmount},
    {"sales", "total", MoneyKind::kSaleAmount},
    {"sale_items", "unit_price", MoneyKind::kPrice},
    {"sale_items", "discount", MoneyKind::kSaleAmount},
    {"sale_items", "tax_amount", MoneyKind::kSaleAmount},
    {"sale_items", "subtotal", MoneyKind::kSaleAmount},
    {"sale_items", "total", MoneyKind::kSaleAmount},
    {"sale_item_modifiers", "price_adjustment", MoneyKind::kSaleAmount},
    {"sale_item_addons", "price", MoneyKind::kPrice},
    {"payments", "amount", MoneyKind::kSaleAmount},
    {"payments", "change_given", MoneyKind::kSaleAmount},
    {"applied_promotions", "discount_amount", MoneyKind::kSaleAmount},
    {"mpqr_order_states", "amount", MoneyKind::kSaleAmount},
    {"shifts", "opening_cash", MoneyKind::kShiftAmount},
    {"shifts", "closing_cash", MoneyKind::kShiftAmount},
    {"shifts", "expected_cash", MoneyKind::kShiftAmount},
    {"shifts", "total_sales", MoneyKind::kShiftAmount},
    {"shift_payment_declarations", "declared_amount", MoneyKind::kShiftAmount},
    {"shift_payment_declarations", "actual_amount", MoneyKind::kShiftAmount},
};

std::optional<MoneyKind> KindOf(std::string_view table, std::string_view column) {
  for (const MoneyColumn& c : kMoneyColumns) {
    if (c.table == table && c.column == column) return c.kind;
  }
  return std::nullopt;
}

// A whole number as written: 64-bit integer digits, or a real without fraction (1e5, 100.0)
// kept as a double so a value beyond 64 bits is still seen as out of range.
struct Whole {
  bool whole = false;
  long double value = 0;
};

Whole WholeOf(std::string_view text) {
  const char* end = text.data() + text.size();
  int64_t i = 0;
  if (auto r = std::from_chars(text.data(), end, i, 10); r.ec == std::errc() && r.ptr == end) {
    return {true, static_cast<long double>(i)};
  }
  double d = 0;
  auto r = std::from_chars(text.data(), end, d, std::chars_format::general);
  if (r.ptr != end) return {};  // not a number at all
  // Beyond what a double holds: no amount is that large (or that small).
  if (r.ec == std::errc::result_out_of_range) {
    return {true, std::numeric_limits<long double>::max()};
  }
  if (r.ec != std::errc() || !std::isfinite(d) || std::trunc(d) != d) return {};
  return {true, static_cast<long double>(d)};
}

Whole WholeOf(const DumpValue& value) {
  switch (value.kind) {
    case DumpValue::Kind::kInteger:
      return {true, static_cast<long double>(value.integer)};
    case DumpValue::Kind::kReal:
      if (!std::isfinite(value.real) || std::trunc(value.real) != value.real) return {};
      return {true, static_cast<long double>(value.real)};
    case DumpValue::Kind::kNumber:
    case DumpValue::Kind::kText:
      return WholeOf(std::string_view(value.text));
    default:
      return {};
  }
}

}  // namespace

Status CheckMoneyCell(std::string_view table, std::string_view column, const DumpValue& value) {
  auto kind = KindOf(table, column);
  if (!kind || value.kind == DumpValue::Kind::kNull) return Ok();
  // Lists and objects are refused by the insert itself, with its own words.
  if (value.kind == DumpValue::Kind::kComposite) return Ok();
  const Whole n = WholeOf(value);
  if (!n.whole) return Fail("el monto no es un número entero");
  if (*kind == MoneyKind::kPrice && n.value < 0) return Fail("el monto no puede ser negativo");
  if (*kind == MoneyKind::kShiftAmount) {
    constexpr long double kMost = static_cast<long double>(std::numeric_limits<int64_t>::max());
    if (n.value > kMost || n.value < -kMost) return Fail("el monto está fuera de rango");
    return Ok();
  }
  const auto ceiling = static_cast<long double>(checkout::kMaxSaleTotal.Value());
  if (n.value > ceiling || n.value < -ceiling) {
    return Fail("el monto está fuera de rango (máximo " + checkout::kMaxSaleTotal.CLPString() +
                ")");
  }
  return Ok();
}

}  // namespace pos::dump
