#pragma once
// Net amount and VAT of a receipt, worked out from the sale's total rather than from the tax
// amounts stored on the lines. All figures are whole pesos.
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/sales.h"

namespace pos::domain {

// Document types of the tax authority: 39 is the taxed receipt, 41 the exempt one.
inline constexpr int64_t kDocTypeBoleta = 39;
inline constexpr int64_t kDocTypeBoletaExenta = 41;

// "BOLETA ELECTRONICA" for 39, "BOLETA NO AFECTA ELECTRONICA" for 41, "DOCUMENTO ELECTRONICO"
// for any other type.
std::string DocumentTitle(int64_t doc_type);

// How a receipt, printed or on screen, names a payment method: "Efectivo", "Débito", "Crédito",
// "Otro" for any other.
std::string ReceiptMethodLabel(std::string_view method);

struct ReceiptAmounts {
  int64_t total = 0;
  int64_t net = 0;
  int64_t vat = 0;
};

// Total: subtotal less the discount (a discount of 0 or less counts as 0), in whole pesos
// truncated toward zero (held within ±92233720368547758 so every figure can be shown in
// hundredths). Type 41: no VAT, the net is the total. Otherwise the VAT is the part
// of the taxed share above that share divided by 1.19 (rounded half away from zero); the taxed
// share is the whole total unless some lines are exempt (tax rate 0). Then it is the taxed
// lines net of their stored discount shares when a promotion given for some lines placed those
// shares (an exempt line carries only its own discount), and otherwise the total split in
// proportion to the line totals.
ReceiptAmounts ComputeReceiptAmounts(const Sale& sale, int64_t doc_type);

}  // namespace pos::domain
