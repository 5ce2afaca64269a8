#include "domain/sale_tax.h"

#include <vector>

#include "domain/cart_discount.h"
#include "domain/document_lines.h"
#include "domain/receipt_amounts.h"

namespace pos::domain {

void AssignSaleTax(Sale& sale, int64_t doc_type) {
  const ReceiptAmounts amounts = ComputeReceiptAmounts(sale, doc_type);
  const std::vector<DocumentLine> stated = DocumentLines(sale);
  // Each taxed line weighs what the document states for it, and cannot hold more VAT than that.
  std::vector<int64_t> weights(stated.size(), 0);
  for (size_t i = 0; i < stated.size(); ++i) {
    if (!stated[i].exempt) weights[i] = stated[i].Stated();
  }
  const std::vector<int64_t> pesos = SplitByWeight(amounts.vat, weights, weights);
  money::Amount sum;
  for (size_t i = 0; i < sale.items.size(); ++i) {
    sale.items[i].tax_amount = money::Amount::FromPesos(pesos[i]);
    sum += sale.items[i].tax_amount;
  }
  sale.tax_total = sum;
}

}  // namespace pos::domain
