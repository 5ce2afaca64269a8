#include "core/checkout/till_writes.h"

#include <fmt/core.h>

#include <string>

#include "base/text.h"
#include "base/time.h"
#include "core/checkout/ceilings.h"

namespace pos::checkout {

namespace {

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

}  // namespace

Status CheckWrittenFolio(int64_t folio) {
  if (folio >= 1) return Ok();
  return Fail(fmt::format("folio {} inválido (los folios empiezan en 1)", folio));
}

Status CheckWrittenUnits(std::string_view product_name, int64_t quantity) {
  if (quantity >= 1 && quantity <= kMaxLineQuantity) return Ok();
  return Fail(fmt::format("la línea \"{}\" lleva {} unidades (de 1 a {} por línea)", product_name,
                          Count(quantity), Count(kMaxLineQuantity)));
}

Status CheckWrittenLine(const domain::SaleItem& line, std::string_view* /*column*/) {
  const std::string& name = line.product_name;
  if (auto st = CheckWrittenUnits(name, line.quantity); !st) return st;
  if (auto st = WithinCeiling(fmt::format("el precio de \"{}\"", name), line.unit_price); !st) {
    return st;
  }
  // The unit price already holds the modifiers, add-ons and components of one unit.
  auto own = line.unit_price.CheckedMul(line.quantity);
  if (!own || *own != line.subtotal) {
    return Fail(fmt::format("la línea \"{}\" no cuadra: {} × {} no es {}", name, line.quantity,
                            Pesos(line.unit_price), Pesos(line.subtotal)));
  }
  if (auto st = WithinCeiling(fmt::format("el subtotal de \"{}\"", name), line.subtotal); !st) {
    return st;
  }
  if (auto st = WithinPart(fmt::format("el descuento de \"{}\"", name), line.discount,
                           "su subtotal", line.subtotal);
      !st) {
    return st;
  }
  // Within the subtotal, so the total is too, and within the ceiling.
  auto net = line.subtotal.CheckedSub(line.discount);
  if (!net || *net != line.total) {
    return Fail(
        fmt::format("la línea \"{}\" no cuadra: subtotal {} − descuento {} no es el total {}", name,
                    Pesos(line.subtotal), Pesos(line.discount), Pesos(line.total)));
  }
  return WithinPart(fmt::format("el impuesto de \"{}\"", name), line.tax_amount, "su total",
                    line.total);
}

Status CheckWrittenSale(const domain::Sale& sale, SalePlace* /*where*/) {
  if (auto st = WithinCeiling("el subtotal de la venta", sale.subtotal); !st) return st;
  if (auto st = WithinCeiling("el total de la venta", sale.total); !st) return st;
  if (auto st = WithinPart("el impuesto de la venta", sale.tax_total, "su total", sale.total);
      !st) {
    return st;
  }
  for (const domain::Payment& pay : sale.payments) {
    if (auto st = WithinCeiling("un pago", pay.amount); !st) return st;
    if (auto st = WithinCeiling("el vuelto de un pago", pay.change_given); !st) return st;
  }
  return Ok();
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
