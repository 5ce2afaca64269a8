#include "sync/sale_checks.h"

#include <fmt/core.h>

#include <string>

#include "base/id.h"
#include "base/json.h"
#include "base/names.h"
#include "base/text.h"
#include "core/checkout/line_math.h"
#include "core/checkout/sale_ids.h"
#include "core/checkout/till_writes.h"
#include "domain/enums.h"
#include "domain/receipt_amounts.h"

namespace pos::sync {

namespace {

using checkout::SalePart;
using checkout::SalePlace;

// The years a till's clock stamps a sale with: none was sold before the system, and a date
// past 9999 has no text a till writes.
constexpr int64_t kFirstSaleYear = 2000;
constexpr int64_t kLastSaleYear = 9999;

std::unexpected<Error> Refuse(const std::string& why) {
  return Fail("venta rechazada: " + why);
}

std::unexpected<Error> RefuseAt(const SalePlace& place, const std::string& why) {
  return Fail(fmt::format("venta rechazada en «{}»: {}", EnvelopeField(place), why));
}

// A figure a till always writes: present, and a number (a missing or null one would read as $0).
Status NeedNumber(const json::Value& object, const char* key, const SalePlace& place) {
  const json::Value* v = object.is_object() ? json::FindKey(object, key) : nullptr;
  if (v == nullptr || v->is_null()) return RefuseAt(place, "falta la cifra");
  if (!v->is_number()) return RefuseAt(place, "se esperaba un número");
  return Ok();
}

}  // namespace

Status CheckTaxFigures(const json::Value& sale) {
  if (auto st = NeedNumber(sale, "tax_total", {SalePart::kSale, 0, 0, "tax_total"}); !st) {
    return st;
  }
  const json::Value* items = sale.is_object() ? json::FindKey(sale, "items") : nullptr;
  if (items == nullptr || !items->is_array()) return Ok();
  for (size_t i = 0; i < items->size(); ++i) {
    for (const char* key : {"tax_rate", "tax_amount"}) {
      if (auto st = NeedNumber((*items)[i], key, {SalePart::kLine, i, 0, key}); !st) return st;
    }
  }
  return Ok();
}

std::string EnvelopeField(const SalePlace& place) {
  switch (place.part) {
    case SalePart::kSale:
      return fmt::format("sale.{}", place.column);
    case SalePart::kLine:
      return fmt::format("sale.items[{}].{}", place.row, place.column);
    case SalePart::kAddon:
      return fmt::format("sale.items[{}].addons[{}].{}", place.row, place.addon, place.column);
    case SalePart::kPayment:
      return fmt::format("sale.payments[{}].{}", place.row, place.column);
    case SalePart::kPromotion:
      return fmt::format("sale.promotions[{}].{}", place.row, place.column);
  }
  return fmt::format("sale.{}", place.column);
}

Status CheckReceivedSale(const domain::Sale& s, const domain::SyncEnvelope& envelope,
                         std::string_view own_terminal, std::string_view own_company) {
  const int64_t document_type = envelope.document_type;
  // A till sends its own sales only, under its own name: the envelope, the sale and the request's
  // X-Terminal-ID (compared by the route) name the same till, so that no sale takes the folio of
  // another till's.
  const std::string_view terminal = text::TrimSpace(envelope.terminal_id);
  if (terminal.empty()) return Refuse("terminal_id vacío en el envío");
  if (text::TrimSpace(s.terminal_id).empty()) return Refuse("terminal_id vacío");
  if (s.terminal_id != envelope.terminal_id) {
    return Refuse(fmt::format("la venta es de la caja {} y el envío de la caja {}",
                              text::Quote(s.terminal_id), text::Quote(envelope.terminal_id)));
  }
  // A till's name is read as a user's is: one written with a character nobody sees, or in other
  // letters' case, would pass for another till. Each till asks the same of itself at start.
  if (std::string why = TerminalIdFault(envelope.terminal_id); !why.empty()) {
    return Refuse(fmt::format("la caja {} {}", text::Quote(envelope.terminal_id), why));
  }
  // This server's own till writes its sales here itself: one sent in its name would share its
  // folios and its shift.
  if (const std::string_view own = text::TrimSpace(own_terminal);
      !own.empty() && text::SameName(terminal, own)) {
    return Refuse(fmt::format(
        "la caja {} es la de este servidor central, que no recibe ventas a su nombre por /sync",
        text::Quote(envelope.terminal_id)));
  }
  // A till issues only the two receipts; the folio check keys on the type.
  if (document_type != domain::kDocTypeBoleta && document_type != domain::kDocTypeBoletaExenta) {
    return Refuse(fmt::format("tipo de documento {} desconocido (una caja emite {} o {})",
                              document_type, domain::kDocTypeBoleta, domain::kDocTypeBoletaExenta));
  }
  // The sale is one of this server's company: another's has no place in its reports.
  if (const std::string_view own = text::TrimSpace(own_company);
      !own.empty() && s.company_id != own) {
    return Refuse(fmt::format("la venta es de la empresa {} y este servidor central de la {}",
                              text::Quote(s.company_id), text::Quote(own)));
  }
  SalePlace place;
  if (auto st = checkout::CheckSaleIds(s, &place); !st)
    return RefuseAt(place, st.error().Message());
  if (auto st = checkout::CheckWrittenSale(s, &place); !st) {
    return RefuseAt(place, st.error().Message());
  }
  // A till sends a sale once it is completed, stamped by its clock.
  if (s.status != domain::kSaleStatusCompleted) {
    return RefuseAt(
        {SalePart::kSale, 0, 0, "status"},
        fmt::format("una caja envía solo ventas completadas (estado {})", text::Quote(s.status)));
  }
  for (auto [column, at] :
       {std::pair{"created_at", &s.created_at}, std::pair{"updated_at", &s.updated_at}}) {
    const int64_t year = at->ToCivil().year;
    if (year < kFirstSaleYear || year > kLastSaleYear) {
      return RefuseAt({SalePart::kSale, 0, 0, column},
                      fmt::format("el año {} no es el de una venta (de {} a {})", year,
                                  kFirstSaleYear, kLastSaleYear));
    }
  }
  return Ok();
}

// What a till writes on every line: the product it sold, by id and name; and each line's share of
// the sale's IVA, adding up to it exactly. A sale of a till older than the shares carries a
// tax_total of 0 and its lines' own VAT before the cart's discount: that sum is not asked.
Status CheckLines(const domain::Sale& s) {
  money::Amount taxes;
  for (size_t i = 0; i < s.items.size(); ++i) {
    const domain::SaleItem& line = s.items[i];
    if (text::TrimSpace(line.product_id).empty()) {
      return RefuseAt({SalePart::kLine, i, 0, "product_id"}, "falta el producto de la línea");
    }
    if (text::TrimSpace(line.product_name).empty()) {
      return RefuseAt({SalePart::kLine, i, 0, "product_name"},
                      "falta el nombre del producto de la línea");
    }
    // Each is within its line's total, itself within the ceiling: no sum of a sale overflows.
    if (!checkout::line_math::AddTo(taxes, line.tax_amount)) {
      return RefuseAt({SalePart::kLine, i, 0, "tax_amount"},
                      "el IVA de las líneas excede el rango de montos");
    }
  }
  if (!s.tax_total.IsZero() && taxes != s.tax_total) {
    return RefuseAt({SalePart::kSale, 0, 0, "tax_total"},
                    fmt::format("el IVA de las líneas suma {} y el de la venta es {}",
                                taxes.CLPString(), s.tax_total.CLPString()));
  }
  return Ok();
}

}  // namespace pos::sync
