#include "core/checkout/till_writes.h"

#include <fmt/core.h>

#include <cctype>
#include <initializer_list>
#include <optional>
#include <string>

#include "base/text.h"
#include "base/time.h"
#include "core/checkout/ceilings.h"
#include "core/checkout/line_math.h"
#include "core/checkout/tender.h"

namespace pos::checkout {

namespace {

using line_math::AddTo;
using money::Amount;

std::string Pesos(Amount a) {
  return a.CLPString();
}

// N with the dots of Chilean texts, its sign in front.
std::string Count(int64_t n) {
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  return (n < 0 ? "-" : "") + text::GroupDigits(magnitude);
}

// `what` (as "el precio de "Café"") from $0 to the sale ceiling.
Status WithinCeiling(const std::string& what, Amount value) {
  if (value.IsNegative()) return Fail(fmt::format("{} es negativo ({})", what, Pesos(value)));
  if (value > kMaxSaleTotal) {
    return Fail(
        fmt::format("{} ({}) supera el máximo de {}", what, Pesos(value), Pesos(kMaxSaleTotal)));
  }
  return Ok();
}

// `what` from $0 to `most`, the figure it is part of (`of`, as "su total").
Status WithinPart(const std::string& what, Amount value, std::string_view of, Amount most) {
  if (value.IsNegative()) return Fail(fmt::format("{} es negativo ({})", what, Pesos(value)));
  if (value > most) {
    return Fail(fmt::format("{} ({}) supera {} ({})", what, Pesos(value), of, Pesos(most)));
  }
  return Ok();
}

// A date the till stamps: a zero Time is one that was never written.
Status Stamped(const Time& t) {
  if (t.IsZero()) return Fail("falta la fecha y hora");
  return Ok();
}

// Whether the figures a check needs are held; a check that needs an unknown one is skipped.
class Known {
 public:
  explicit Known(const UnknownFigures* unknown) : unknown_(unknown) {}
  bool operator()(SalePart part, std::initializer_list<std::string_view> columns) const {
    if (unknown_ == nullptr) return true;
    for (std::string_view column : columns) {
      if (unknown_->Has(part, column)) return false;
    }
    return true;
  }

 private:
  const UnknownFigures* unknown_;
};

// Builds refusals that point at one element of the sale.
class Refuser {
 public:
  Refuser(SalePlace* where, SalePart part, size_t row = 0, size_t addon = 0)
      : where_(where), part_(part), row_(row), addon_(addon) {}

  // `st` unchanged; on a refusal, `column` of this element is where it points.
  Status At(std::string_view column, Status st) const {
    if (!st && where_ != nullptr) *where_ = SalePlace{part_, row_, addon_, column};
    return st;
  }
  Status Refuse(std::string_view column, std::string why) const {
    return At(column, Fail(std::move(why)));
  }

 private:
  SalePlace* where_;
  SalePart part_;
  size_t row_;
  size_t addon_;
};

// The line's add-ons: a price within the ceiling, counts within what one line holds.
Status CheckAddons(const domain::SaleItem& line, size_t row, SalePlace* where, const Known& known) {
  const auto held = [&](std::string_view column) { return known(SalePart::kAddon, {column}); };
  for (size_t i = 0; i < line.addons.size(); ++i) {
    const domain::SaleItemAddon& a = line.addons[i];
    const Refuser at(where, SalePart::kAddon, row, i);
    const std::string what =
        fmt::format("agregado {} de {}", text::Quote(a.name), text::Quote(line.product_name));
    if (auto st = at.At("price", WithinCeiling("el precio del " + what, a.price));
        !st && held("price"))
      return st;
    if ((a.quantity < 0 || a.quantity > kMaxLineQuantity) && held("quantity")) {
      return at.Refuse("quantity", fmt::format("el {} lleva {} unidades (de 0 a {})", what,
                                               Count(a.quantity), Count(kMaxLineQuantity)));
    }
    if ((a.base_bar_units < 0 || a.base_bar_units > kMaxLineQuantity) && held("base_bar_units")) {
      return at.Refuse("base_bar_units",
                       fmt::format("el {} lleva {} unidades de barra (de 0 a {})", what,
                                   Count(a.base_bar_units), Count(kMaxLineQuantity)));
    }
  }
  return Ok();
}

// The payments against the total: each within the ceiling, change only from cash and never
// more than the cash received, and what stayed in the till the total.
Status CheckPayments(const domain::Sale& sale, SalePlace* where, const Known& known) {
  const auto held = [&](std::initializer_list<std::string_view> columns) {
    return known(SalePart::kPayment, columns);
  };
  const bool with_change = held({"change_given", "method"});
  Amount cash, change, kept;
  std::optional<size_t> last_change;
  for (size_t i = 0; i < sale.payments.size(); ++i) {
    const domain::Payment& pay = sale.payments[i];
    const Refuser at(where, SalePart::kPayment, i);
    if (auto st = at.At("amount", WithinCeiling("un pago", pay.amount)); !st && held({"amount"}))
      return st;
    if (auto st = at.At("change_given", WithinCeiling("el vuelto de un pago", pay.change_given));
        !st && held({"change_given"}))
      return st;
    const bool is_cash = IsCashPayment(pay.method);
    if (pay.change_given.IsPositive() && with_change) {
      if (!is_cash) {
        return at.Refuse("change_given",
                         fmt::format("un pago {} da {} de vuelto y solo el efectivo da vuelto",
                                     text::Quote(pay.method), Pesos(pay.change_given)));
      }
      last_change = i;
    }
    if (auto st = at.At("created_at", Stamped(pay.created_at)); !st && held({"created_at"}))
      return st;
    // Each figure is within the ceiling: no sum of a body's payments reaches the 64-bit end,
    // and the checked additions say so should one.
    auto left = pay.amount.CheckedSub(pay.change_given);
    if (!AddTo(change, pay.change_given) || !left || !AddTo(kept, *left) ||
        (is_cash && !AddTo(cash, pay.amount))) {
      return at.Refuse("amount", "los pagos exceden el rango de montos");
    }
  }
  // The till's own rule and words (tender.h), the first letter lowered as here.
  if (last_change && held({"amount"})) {
    if (auto st = CheckChangeFromCash(change, cash, true); !st) {
      std::string why = st.error().Message();
      if (!why.empty())
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
      return Refuser(where, SalePart::kPayment, *last_change).Refuse("change_given", why);
    }
  }
  if (kept != sale.total && held({"amount", "change_given"}) && known(SalePart::kSale, {"total"})) {
    return Refuser(where, SalePart::kSale)
        .Refuse("total", fmt::format("los pagos menos el vuelto suman {} y el total es {}",
                                     Pesos(kept), Pesos(sale.total)));
  }
  return Ok();
}

// The line's own figures; `column` gets the refused one.
Status LineFault(const domain::SaleItem& line, std::string_view& column, const Known& known) {
  const auto held = [&](std::initializer_list<std::string_view> columns) {
    return known(SalePart::kLine, columns);
  };
  const std::string name = text::Quote(line.product_name);
  column = "quantity";
  if (auto st = CheckWrittenUnits(line.product_name, line.quantity); !st && held({"quantity"}))
    return st;
  column = "unit_price";
  if (auto st = WithinCeiling(fmt::format("el precio de {}", name), line.unit_price);
      !st && held({"unit_price"}))
    return st;
  // The unit price already holds the modifiers, add-ons and components of one unit.
  column = "subtotal";
  auto own = line.unit_price.CheckedMul(line.quantity);
  if ((!own || *own != line.subtotal) && held({"quantity", "unit_price", "subtotal"})) {
    return Fail(fmt::format("la línea {} no cuadra: {} × {} no es {}", name, line.quantity,
                            Pesos(line.unit_price), Pesos(line.subtotal)));
  }
  if (auto st = WithinCeiling(fmt::format("el subtotal de {}", name), line.subtotal);
      !st && held({"subtotal"}))
    return st;
  column = "discount";
  if (auto st = WithinPart(fmt::format("el descuento de {}", name), line.discount, "su subtotal",
                           line.subtotal);
      !st && held({"discount", "subtotal"}))
    return st;
  // Within the subtotal, so the total is too, and within the ceiling.
  column = "total";
  auto net = line.subtotal.CheckedSub(line.discount);
  if ((!net || *net != line.total) && held({"subtotal", "discount", "total"})) {
    return Fail(fmt::format("la línea {} no cuadra: subtotal {} − descuento {} no es el total {}",
                            name, Pesos(line.subtotal), Pesos(line.discount), Pesos(line.total)));
  }
  column = "tax_amount";
  if (!held({"tax_amount", "total"})) return Ok();
  return WithinPart(fmt::format("el impuesto de {}", name), line.tax_amount, "su total",
                    line.total);
}

}  // namespace

Status CheckWrittenFolio(int64_t folio) {
  if (folio >= 1) return Ok();
  return Fail(fmt::format("folio {} inválido (los folios empiezan en 1)", folio));
}

Status CheckWrittenUnits(std::string_view product_name, int64_t quantity) {
  if (quantity >= 1 && quantity <= kMaxLineQuantity) return Ok();
  return Fail(fmt::format("la línea {} lleva {} unidades (de 1 a {} por línea)",
                          text::Quote(product_name), Count(quantity), Count(kMaxLineQuantity)));
}

Status CheckWrittenLine(const domain::SaleItem& line, std::string_view* column) {
  std::string_view at;
  auto st = LineFault(line, at, Known(nullptr));
  if (!st && column != nullptr) *column = at;
  return st;
}

Status CheckWrittenSale(const domain::Sale& sale, SalePlace* where, const UnknownFigures* unknown) {
  const Known known(unknown);
  const auto held = [&](std::initializer_list<std::string_view> columns) {
    return known(SalePart::kSale, columns);
  };
  const Refuser at(where, SalePart::kSale);
  if (auto st = at.At("folio_number", CheckWrittenFolio(sale.folio_number));
      !st && held({"folio_number"}))
    return st;
  if (auto st = at.At("subtotal", WithinCeiling("el subtotal de la venta", sale.subtotal));
      !st && held({"subtotal"}))
    return st;
  if (auto st = at.At("discount_total", WithinPart("el descuento de la venta", sale.discount_total,
                                                   "su subtotal", sale.subtotal));
      !st && held({"discount_total", "subtotal"}))
    return st;
  if (auto st = at.At("total", WithinCeiling("el total de la venta", sale.total));
      !st && held({"total"}))
    return st;
  if (auto st = at.At("tax_total", WithinPart("el impuesto de la venta", sale.tax_total, "su total",
                                              sale.total));
      !st && held({"tax_total", "total"}))
    return st;
  if (auto st = at.At("created_at", Stamped(sale.created_at)); !st && held({"created_at"}))
    return st;
  if (auto st = at.At("updated_at", Stamped(sale.updated_at)); !st && held({"updated_at"}))
    return st;

  // Each line is one the till writes, and the lines make the subtotal.
  Amount lines;
  for (size_t i = 0; i < sale.items.size(); ++i) {
    const domain::SaleItem& line = sale.items[i];
    const Refuser line_at(where, SalePart::kLine, i);
    std::string_view column;
    if (auto st = line_at.At(column, LineFault(line, column, known)); !st) return st;
    if (auto st = line_at.At("created_at", Stamped(line.created_at));
        !st && known(SalePart::kLine, {"created_at"}))
      return st;
    if (auto st = CheckAddons(line, i, where, known); !st) return st;
    // Each subtotal is within the ceiling: the sum of a body's lines cannot overflow.
    if (!AddTo(lines, line.subtotal)) {
      return line_at.Refuse("subtotal", "las líneas exceden el rango de montos");
    }
  }
  if (lines != sale.subtotal && held({"subtotal"}) && known(SalePart::kLine, {"subtotal"})) {
    return at.Refuse("subtotal", fmt::format("las líneas suman {} y el subtotal es {}",
                                             Pesos(lines), Pesos(sale.subtotal)));
  }

  // The discount comes off the subtotal, never past it; the promotions are part of it.
  if (sale.subtotal - sale.discount_total != sale.total &&
      held({"subtotal", "discount_total", "total"})) {
    return at.Refuse(
        "total", fmt::format("descuentos y total no cuadran: subtotal {} − descuento {} no "
                             "es el total {}",
                             Pesos(sale.subtotal), Pesos(sale.discount_total), Pesos(sale.total)));
  }
  Amount promotions;
  for (size_t i = 0; i < sale.promotions.size(); ++i) {
    const domain::AppliedPromotion& pr = sale.promotions[i];
    const Refuser promotion_at(where, SalePart::kPromotion, i);
    if (auto st = promotion_at.At(
            "discount_amount",
            WithinPart(
                fmt::format("el descuento de la promoción {}", text::Quote(pr.promotion_name)),
                pr.discount_amount, "el de la venta", sale.discount_total));
        !st && known(SalePart::kPromotion, {"discount_amount"}) && held({"discount_total"}))
      return st;
    // Each is within the discount, itself within the ceiling: the sum cannot overflow.
    if (!AddTo(promotions, pr.discount_amount)) {
      return promotion_at.Refuse("discount_amount", "las promociones exceden el rango de montos");
    }
  }
  if (promotions > sale.discount_total && held({"discount_total"}) &&
      known(SalePart::kPromotion, {"discount_amount"})) {
    return at.Refuse("discount_total",
                     fmt::format("las promociones suman {} y el descuento de la venta es {}",
                                 Pesos(promotions), Pesos(sale.discount_total)));
  }
  return CheckPayments(sale, where, known);
}

Status CheckWrittenTime(std::string_view text) {
  if (text::TrimSpace(text).empty()) return Fail("falta la fecha y hora");
  // Ten characters (a monotonic clock note of earlier versions aside) are a bare date, which
  // the database's reader takes as midnight.
  const std::string_view stamp = text::TrimSpace(text.substr(0, text.find("m=")));
  if (stamp.size() > 10 && ParseDBTime(text)) return Ok();
  return Fail(fmt::format("{} no es una fecha y hora válida (como 2026-03-01 10:00:00)",
                          text::Quote(text::CutUTF8(text, 40))));
}

}  // namespace pos::checkout
