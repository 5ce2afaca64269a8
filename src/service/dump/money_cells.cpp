#include "service/dump/money_cells.h"

#include <limits>
#include <optional>

#include "core/checkout/ceilings.h"
#include "core/checkout/held_figures.h"
#include "core/checkout/till_writes.h"
#include "service/dump/cell_number.h"

namespace pos::dump {

namespace {

enum class MoneyKind {
  kPrice,        // a price or a cost: 0 to the sale ceiling
  kSaleAmount,   // a figure of one sale or payment: within ± the sale ceiling
  kDrawerCash,   // cash counted in a drawer: 0 to the sale ceiling, as no sale takes more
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
    {"shifts", "opening_cash", MoneyKind::kDrawerCash},
    {"shifts", "closing_cash", MoneyKind::kDrawerCash},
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

}  // namespace

Status CheckMoneyCell(std::string_view table, std::string_view column, const DumpValue& value) {
  auto kind = KindOf(table, column);
  if (!kind || value.kind == DumpValue::Kind::kNull) return Ok();
  // Lists and objects are refused by the insert itself, with its own words.
  if (value.kind == DumpValue::Kind::kComposite) return Ok();
  const WholeCell n = WholeOf(value);
  if (!n.whole) return Fail("el monto no es un número entero");
  // The cash the shift forms take, by their own check.
  if (*kind == MoneyKind::kDrawerCash) return checkout::CheckDrawerCash(n.value);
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

Status CheckTaxRateCell(std::string_view table, std::string_view column, const DumpValue& value) {
  if (table != "products" || column != "tax_rate" || value.kind == DumpValue::Kind::kNull) {
    return Ok();
  }
  if (value.kind == DumpValue::Kind::kComposite) return Ok();  // the insert's own words
  const WholeCell n = WholeOf(value);
  if (!n.whole) return Fail("la tasa no es un número entero");
  // Beyond 64 bits is out of range as much as -1 is.
  if (n.value < 0 || n.value > static_cast<long double>(checkout::kMaxTaxRate)) {
    constexpr long double kMost = static_cast<long double>(std::numeric_limits<int64_t>::max());
    const int64_t rate = n.value >= kMost    ? std::numeric_limits<int64_t>::max()
                         : n.value <= -kMost ? std::numeric_limits<int64_t>::min()
                                             : static_cast<int64_t>(n.value);
    return checkout::CheckWrittenTaxRate(rate);
  }
  return Ok();
}

}  // namespace pos::dump
