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
#include "domain/cart_discount.h"
#include "domain/enums.h"
#include "domain/payment_catalog.h"
#include "domain/receipt_amounts.h"
#include "folio/caf.h"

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

// An add-on row's count (`what` as "unidades" or "unidades de barra"): the line's units times a
// count per unit of 0 to kMaxLineQuantity, as the till writes it (sale_builder: the line's units
// times the add-on's own count, or times the half bars of one unit).
Status PerUnitCount(const std::string& addon, std::string_view what, int64_t count, int64_t units) {
  if (count < 0) {
    return Fail(fmt::format("el {} lleva {} {} (de 0 a {} por unidad de la línea)", addon,
                            Count(count), what, Count(kMaxLineQuantity)));
  }
  // Units below 1 are the line's own fault, or a figure its source does not hold.
  if (units < 1) return Ok();
  if (count % units != 0) {
    return Fail(
        fmt::format("el {} lleva {} {} en una línea de {} unidades: no es un número "
                    "entero por unidad de la línea",
                    addon, Count(count), what, Count(units)));
  }
  if (count / units > kMaxLineQuantity) {
    return Fail(fmt::format("el {} lleva {} {} por unidad de la línea (de 0 a {})", addon,
                            Count(count / units), what, Count(kMaxLineQuantity)));
  }
  return Ok();
}

// The line's add-ons: a price within the ceiling, counts per unit of the line within what one
// unit holds. The line's units are already checked (1 or more).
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
    if (auto st = at.At("quantity", PerUnitCount(what, "unidades", a.quantity, line.quantity));
        !st && held("quantity"))
      return st;
    if (auto st = at.At("base_bar_units",
                        PerUnitCount(what, "unidades de barra", a.base_bar_units, line.quantity));
        !st && held("base_bar_units"))
      return st;
  }
  return Ok();
}

bool KnownStatus(std::string_view status) {
  return status == domain::kSaleStatusCompleted || status == domain::kSaleStatusOpen ||
         status == domain::kSaleStatusVoided;
}

// The lines' totals less their shares of the cart's discount make the sale's total. Each line
// and the total are already within the ceiling: no sum here overflows.
Status CheckShares(const domain::Sale& sale, SalePlace* where, const Known& known) {
  // A line total of a source without the line's discount or share is no figure to hold a sale's
  // total against.
  if (!known(SalePart::kLine, {"total", "discount", "cart_discount_share"}) ||
      !known(SalePart::kSale, {"total"}))
    return Ok();
  Amount lines;
  for (const domain::SaleItem& line : sale.items) AddTo(lines, line.total);
  if (lines < sale.total) {
    return Refuser(where, SalePart::kSale)
        .Refuse("total", fmt::format("el total de la venta ({}) supera lo que suman los totales "
                                     "de sus líneas ({})",
                                     Pesos(sale.total), Pesos(lines)));
  }
  // A sale of a version that kept no shares gets the till's split where it is stored.
  if (!domain::HasCartDiscountShares(sale.items)) return Ok();
  // The till's split as it makes it is always its own, even where lines of a few cents could
  // not hold a whole peso of it.
  const std::vector<Amount> own = domain::AllocateCartDiscount(
      sale.items, sale.total, domain::TargetedDiscounts(sale.promotions));
  bool as_made = own.size() == sale.items.size();
  for (size_t i = 0; as_made && i < sale.items.size(); ++i) {
    as_made = own[i] == sale.items[i].cart_discount_share;
  }
  if (as_made) return Ok();
  Amount carried;
  for (size_t i = 0; i < sale.items.size(); ++i) {
    const domain::SaleItem& line = sale.items[i];
    const Refuser at(where, SalePart::kLine, i);
    const Amount share = line.cart_discount_share;
    const std::string name = text::Quote(line.product_name);
    if (share.IsNegative()) {
      return at.Refuse(
          "cart_discount_share",
          fmt::format("la parte del descuento de {} es negativa ({})", name, Pesos(share)));
    }
    if (share > line.total) {
      return at.Refuse("cart_discount_share",
                       fmt::format("la parte del descuento de {} ({}) supera el total de la "
                                   "línea ({})",
                                   name, Pesos(share), Pesos(line.total)));
    }
    AddTo(carried, share);
  }
  const Amount discount = lines - sale.total;
  if (carried != discount) {
    return Refuser(where, SalePart::kSale)
        .Refuse("discount_total",
                fmt::format("las partes del descuento de las líneas suman {} y el descuento "
                            "sobre las líneas es {}",
                            Pesos(carried), Pesos(discount)));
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
                                     text::Quote(domain::LookupPaymentMethod(pay.method).label),
                                     Pesos(pay.change_given)));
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
  if (auto st = WithinPart(fmt::format("el impuesto de {}", name), line.tax_amount, "su total",
                           line.total);
      !st && held({"tax_amount", "total"}))
    return st;
  column = "tax_rate";
  if (auto st = CheckWrittenTaxRate(line.tax_rate); !st && held({"tax_rate"})) {
    return Fail(fmt::format("la línea {}: {}", name, st.error().Message()));
  }
  return Ok();
}

}  // namespace

Status CheckWrittenFolio(int64_t folio) {
  if (folio < 1) return Fail(fmt::format("folio {} inválido (los folios empiezan en 1)", folio));
  // No range a till takes reaches past it (caf.json's rule).
  if (folio > folio::kMaxFolio) {
    return Fail(fmt::format("folio {} inválido (los folios van de 1 a {})", Count(folio),
                            Count(folio::kMaxFolio)));
  }
  return Ok();
}

Status CheckWrittenUnits(std::string_view product_name, int64_t quantity) {
  if (quantity >= 1 && quantity <= kMaxLineQuantity) return Ok();
  return Fail(fmt::format("la línea {} lleva {} unidades (de 1 a {} por línea)",
                          text::Quote(product_name), Count(quantity), Count(kMaxLineQuantity)));
}

Status CheckWrittenTaxRate(int64_t rate) {
  if (rate >= 0 && rate <= kMaxTaxRate) return Ok();
  return Fail(
      fmt::format("la tasa de impuesto {} está fuera de rango (de 0 a {}, es decir de 0 % "
                  "a 100 %)",
                  Count(rate), Count(kMaxTaxRate)));
}

Status CheckSoldProduct(const domain::Product& product, std::string_view* column) {
  const std::string name = text::Quote(product.name);
  auto refuse = [&](std::string_view at, Status st) {
    if (!st && column != nullptr) *column = at;
    return st;
  };
  if (auto st = refuse("price", WithinCeiling(fmt::format("el precio de {}", name), product.price));
      !st)
    return st;
  if (auto st = refuse("cost", WithinCeiling(fmt::format("el costo de {}", name), product.cost));
      !st)
    return st;
  if (auto st = CheckWrittenTaxRate(product.tax_rate); !st) {
    return refuse("tax_rate", Fail(fmt::format("{}: {}", name, st.error().Message())));
  }
  return Ok();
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
  // A till makes the two boletas only; 0 is a sale stored before the type was kept.
  if (sale.document_type != 0 && sale.document_type != domain::kDocTypeBoleta &&
      sale.document_type != domain::kDocTypeBoletaExenta && held({"document_type"})) {
    return at.At("document_type",
                 Fail(fmt::format("tipo de documento {} desconocido (una venta es {} o {})",
                                  sale.document_type, domain::kDocTypeBoleta,
                                  domain::kDocTypeBoletaExenta)));
  }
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
  if (!KnownStatus(sale.status) && held({"status"})) {
    return at.Refuse("status", fmt::format("estado {} desconocido", text::Quote(sale.status)));
  }

  // Each line is one the till writes, and the lines make the subtotal.
  Amount lines;
  for (size_t i = 0; i < sale.items.size(); ++i) {
    const domain::SaleItem& line = sale.items[i];
    const Refuser line_at(where, SalePart::kLine, i);
    // The fault first, then its column: the two are not to be read in one call's arguments.
    std::string_view column;
    auto fault = LineFault(line, column, known);
    if (auto st = line_at.At(column, std::move(fault)); !st) return st;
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
  if (auto st = CheckShares(sale, where, known); !st) return st;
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
