#include "domain/receipt_amounts.h"

#include <algorithm>
#include <limits>

#include "domain/document_lines.h"
#include "domain/enums.h"

namespace pos::domain {

std::string ReceiptMethodLabel(std::string_view method) {
  if (method == kPaymentMethodCash) return "Efectivo";
  if (method == kPaymentMethodDebit) return "Débito";
  if (method == kPaymentMethodCredit) return "Crédito";
  return "Otro";
}

namespace {

using Wide = __int128;

// Whole pesos whose hundredths fit in 64 bits, so the page can show every figure.
constexpr Wide kMaxPesos = std::numeric_limits<int64_t>::max() / 100;

Wide Clamp(Wide v) {
  return v > kMaxPesos ? kMaxPesos : (v < -kMaxPesos ? -kMaxPesos : v);
}

// a / b rounded half away from zero (b > 0).
Wide DivRound(Wide a, Wide b) {
  Wide q = (a < 0 ? -a : a);
  q = (2 * q + b) / (2 * b);
  return a < 0 ? -q : q;
}

// The total divided by 1.19 in exact arithmetic: total × 100 / 119 has no exact half, so this
// rounds as the floating-point division does while staying exact for any total.
Wide NetOfTaxed(Wide taxed) {
  return DivRound(taxed * 100, 119);
}

}  // namespace

std::string DocumentTitle(int64_t doc_type) {
  if (doc_type == kDocTypeBoleta) return "BOLETA ELECTRONICA";
  if (doc_type == kDocTypeBoletaExenta) return "BOLETA NO AFECTA ELECTRONICA";
  return "DOCUMENTO ELECTRONICO";
}

ReceiptAmounts ComputeReceiptAmounts(const Sale& sale, int64_t doc_type) {
  Wide discount = sale.discount_total.Value() > 0 ? sale.discount_total.Value() : 0;
  // Truncated toward zero, as whole pesos are everywhere else.
  Wide total = Clamp((Wide(sale.subtotal.Value()) - discount) / 100);

  ReceiptAmounts out;
  out.total = static_cast<int64_t>(total);
  if (doc_type == kDocTypeBoletaExenta) {
    out.net = out.total;
    return out;
  }

  // The exempt lines as the tax document states them; the taxed share is what is left.
  Wide taxed = total, exempt = 0;
  for (const DocumentLine& line : DocumentLines(sale)) {
    if (!line.exempt) continue;
    out.exempt_lines = true;
    exempt += line.Stated();
  }
  if (out.exempt_lines) {
    exempt = std::clamp<Wide>(exempt, 0, total < 0 ? 0 : total);
    out.exempt = static_cast<int64_t>(exempt);
    taxed = total - exempt;
  }
  Wide vat = taxed - NetOfTaxed(taxed);
  out.vat = static_cast<int64_t>(vat);
  out.net = static_cast<int64_t>(taxed - vat);
  return out;
}

}  // namespace pos::domain
