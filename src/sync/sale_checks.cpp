#include "sync/sale_checks.h"

#include <fmt/core.h>

#include "base/text.h"
#include "core/checkout/line_math.h"
#include "core/checkout/till_writes.h"
#include "domain/enums.h"
#include "domain/receipt_amounts.h"

namespace pos::sync {

namespace {

using checkout::line_math::AddTo;
using money::Amount;

std::unexpected<Error> Refuse(const std::string& why) {
  return Fail("venta rechazada: " + why);
}

std::string Pesos(Amount a) {
  return a.CLPString();
}

// The first negative figure of the sale, named for the refusal; empty when there is none.
std::string NegativeFigure(const domain::Sale& s) {
  const std::pair<const char*, Amount> header[] = {{"subtotal", s.subtotal},
                                                   {"impuesto", s.tax_total},
                                                   {"descuento", s.discount_total},
                                                   {"total", s.total}};
  for (const auto& [name, value] : header) {
    if (value.IsNegative()) return fmt::format("{} negativo ({})", name, Pesos(value));
  }
  for (const domain::SaleItem& line : s.items) {
    const std::string& p = line.product_name;
    if (line.quantity < 0) return fmt::format("cantidad negativa en \"{}\" ({})", p, line.quantity);
    const std::pair<const char*, Amount> figures[] = {{"precio", line.unit_price},
                                                      {"descuento", line.discount},
                                                      {"impuesto", line.tax_amount},
                                                      {"subtotal", line.subtotal},
                                                      {"total", line.total}};
    for (const auto& [name, value] : figures) {
      if (value.IsNegative()) {
        return fmt::format("{} negativo en \"{}\" ({})", name, p, Pesos(value));
      }
    }
    for (const domain::SaleItemAddon& a : line.addons) {
      if (a.quantity < 0 || a.base_bar_units < 0) {
        return fmt::format("cantidad negativa en el agregado \"{}\" de \"{}\"", a.name, p);
      }
      if (a.price.IsNegative()) {
        return fmt::format("precio negativo en el agregado \"{}\" de \"{}\" ({})", a.name, p,
                           Pesos(a.price));
      }
    }
  }
  for (const domain::Payment& pay : s.payments) {
    if (pay.amount.IsNegative() || pay.change_given.IsNegative()) {
      return fmt::format("pago negativo ({}, vuelto {})", Pesos(pay.amount),
                         Pesos(pay.change_given));
    }
  }
  for (const domain::AppliedPromotion& pr : s.promotions) {
    if (pr.discount_amount.IsNegative()) {
      return fmt::format("descuento negativo en la promoción \"{}\"", pr.promotion_name);
    }
  }
  return {};
}

bool KnownStatus(std::string_view status) {
  return status == domain::kSaleStatusCompleted || status == domain::kSaleStatusOpen ||
         status == domain::kSaleStatusVoided;
}

}  // namespace

Status CheckReceivedSale(const domain::Sale& s, const domain::SyncEnvelope& envelope) {
  const int64_t document_type = envelope.document_type;
  // A till sends its own sales only, under its own name: the envelope, the sale and the request's
  // X-Terminal-ID (compared by the route) name the same till, so that no sale takes the folio of
  // another till's.
  if (text::TrimSpace(envelope.terminal_id).empty()) return Refuse("terminal_id vacío en el envío");
  if (text::TrimSpace(s.terminal_id).empty()) return Refuse("terminal_id vacío");
  if (s.terminal_id != envelope.terminal_id) {
    return Refuse(fmt::format("la venta es de la caja {} y el envío de la caja {}", s.terminal_id,
                              envelope.terminal_id));
  }
  // A till issues only the two receipts; the folio check below keys on the type.
  if (document_type != domain::kDocTypeBoleta && document_type != domain::kDocTypeBoletaExenta) {
    return Refuse(fmt::format("tipo de documento {} desconocido (una caja emite {} o {})",
                              document_type, domain::kDocTypeBoleta, domain::kDocTypeBoletaExenta));
  }
  // Folio ranges start at 1: a sale without a number of its range did not come from a till.
  if (auto st = checkout::CheckWrittenFolio(s.folio_number); !st)
    return Refuse(st.error().Message());
  if (!KnownStatus(s.status)) return Refuse(fmt::format("estado \"{}\" desconocido", s.status));
  if (std::string negative = NegativeFigure(s); !negative.empty()) return Refuse(negative);
  // The ceilings, units and line arithmetic of the till's own checkout.
  if (auto st = checkout::CheckWrittenSale(s); !st) return Refuse(st.error().Message());

  // Each line is one the till writes, and the lines make the subtotal.
  Amount lines;
  for (const domain::SaleItem& line : s.items) {
    if (auto st = checkout::CheckWrittenLine(line); !st) return Refuse(st.error().Message());
    if (!AddTo(lines, line.subtotal)) return Refuse("las líneas exceden el rango de montos");
  }
  if (lines != s.subtotal) {
    return Refuse(
        fmt::format("las líneas suman {} y el subtotal es {}", Pesos(lines), Pesos(s.subtotal)));
  }

  // The discount comes off the subtotal, never past it; the promotions are part of it.
  Amount promotions;
  for (const domain::AppliedPromotion& pr : s.promotions) {
    if (!AddTo(promotions, pr.discount_amount)) return Refuse("descuentos fuera de rango");
  }
  auto net = s.subtotal.CheckedSub(s.discount_total);
  if (s.discount_total > s.subtotal || promotions > s.discount_total || !net || *net != s.total) {
    return Refuse(
        fmt::format("descuentos y total no cuadran: subtotal {} − descuento {} "
                    "(promociones {}) no es el total {}",
                    Pesos(s.subtotal), Pesos(s.discount_total), Pesos(promotions), Pesos(s.total)));
  }

  // What stayed in the till: every payment less the change it gave.
  Amount paid;
  for (const domain::Payment& pay : s.payments) {
    auto kept = pay.amount.CheckedSub(pay.change_given);
    if (!kept || !AddTo(paid, *kept)) return Refuse("pagos fuera de rango");
  }
  if (paid != s.total) {
    return Refuse(fmt::format("los pagos menos el vuelto suman {} y el total es {}", Pesos(paid),
                              Pesos(s.total)));
  }
  return Ok();
}

}  // namespace pos::sync
