#include "domain/receipt_amounts.h"

#include <algorithm>
#include <limits>

#include "domain/cart_discount.h"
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

// Whether the stored shares depart from the spread over every line in proportion to the line
// totals, which only a promotion given for some lines makes. A sale spread evenly keeps the
// proportional VAT it has always printed.
bool ScopedShares(const Sale& sale) {
  if (!HasCartDiscountShares(sale.items)) return false;
  const std::vector<money::Amount> even = AllocateCartDiscount(sale.items, sale.total);
  for (size_t i = 0; i < sale.items.size(); ++i) {
    if (sale.items[i].cart_discount_share != even[i]) return true;
  }
  return false;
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

  Wide taxed_lines = 0, all_lines = 0;
  bool any_exempt = false;
  for (const auto& item : sale.items) {
    all_lines += item.total.Value();
    if (item.tax_rate == 0) {
      any_exempt = true;
    } else {
      taxed_lines += item.total.Value();
    }
  }
  // Keeps the product below in range whatever the stored line figures hold.
  while (all_lines > std::numeric_limits<int64_t>::max()) {
    all_lines /= 2;
    taxed_lines /= 2;
  }
  Wide taxed = total;
  if (any_exempt && ScopedShares(sale)) {
    // A promotion given for some lines only: the taxed lines carry their own shares of it.
    Wide net_taxed = 0;
    for (const auto& item : sale.items) {
      if (item.tax_rate != 0)
        net_taxed += Wide(item.total.Value()) - item.cart_discount_share.Value();
    }
    taxed = std::clamp<Wide>(net_taxed / 100, 0, total < 0 ? 0 : total);
  } else if (any_exempt && all_lines > 0) {
    if (taxed_lines <= 0) {
      taxed = 0;
    } else if (taxed_lines < all_lines) {
      taxed = DivRound(total * taxed_lines, all_lines);
    }
  }
  Wide vat = taxed - NetOfTaxed(taxed);
  out.vat = static_cast<int64_t>(vat);
  out.net = static_cast<int64_t>(total - vat);
  return out;
}

}  // namespace pos::domain
