#pragma once
// Net amount, exempt amount and VAT of a receipt, worked out from the sale's total rather than
// from the tax amounts stored on the lines. All figures are whole pesos.
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/sales.h"

namespace pos::domain {

// Document types of the tax authority: 39 is the taxed receipt, 41 the exempt one.
inline constexpr int64_t kDocTypeBoleta = 39;
inline constexpr int64_t kDocTypeBoletaExenta = 41;

// The document a sale was made as: its stored type, or, for a sale that never carried one (0),
// `setting`.
inline int64_t SaleDocumentType(const Sale& sale, int64_t setting) {
  return sale.document_type > 0 ? sale.document_type : setting;
}

// "BOLETA ELECTRONICA" for 39, "BOLETA NO AFECTA ELECTRONICA" for 41, "DOCUMENTO ELECTRONICO"
// for any other type.
std::string DocumentTitle(int64_t doc_type);

// How a receipt, printed or on screen, names a payment method: "Efectivo", "Débito", "Crédito",
// "Otro" for any other.
std::string ReceiptMethodLabel(std::string_view method);

// Whether a receipt, printed or on screen, shows the payment: one of $0 (an earlier version
// stored them) paid nothing and is left out.
inline bool ShownOnReceipt(const Payment& payment) {
  return !payment.amount.IsZero() || !payment.change_given.IsZero();
}

struct ReceiptAmounts {
  int64_t total = 0;
  int64_t net = 0;  // the taxed base
  int64_t exempt = 0;
  int64_t vat = 0;
  bool exempt_lines = false;  // some line is exempt: the receipt shows EXENTO apart
};

// Total: subtotal less the discount (a discount of 0 or less counts as 0), in whole pesos
// truncated toward zero (held within ±92233720368547758 so every figure can be shown in
// hundredths). Type 41: no VAT, the net is the total. Otherwise, when some lines are exempt
// (tax rate 0), the exempt amount is what the tax document states for them (document_lines.h),
// held within the total; the taxed share is the rest of the total, or the whole total without
// exempt lines. The VAT is the part of the taxed share above that share divided by 1.19
// (rounded half away from zero) and the net is the taxed share less its VAT, so that
// net + exempt + VAT = total.
ReceiptAmounts ComputeReceiptAmounts(const Sale& sale, int64_t doc_type);

}  // namespace pos::domain
