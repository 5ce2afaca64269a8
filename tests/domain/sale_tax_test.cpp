// The VAT a sale stores is the one its receipt prints: split over the taxed lines so they add up
// to it, each line near the VAT of what it was charged.
#include "domain/sale_tax.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "domain/cart_discount.h"
#include "domain/document_lines.h"
#include "domain/receipt_amounts.h"

namespace pos::domain {
namespace {

using money::Amount;

SaleItem Line(int64_t unit_pesos, int64_t quantity, int64_t tax_rate) {
  SaleItem item;
  item.product_name = "P";
  item.unit_price = Amount::FromPesos(unit_pesos);
  item.quantity = quantity;
  item.subtotal = Amount::FromPesos(unit_pesos * quantity);
  item.total = item.subtotal;
  item.tax_rate = tax_rate;
  return item;
}

// A line stored with a discount of its own, as older sales may hold.
SaleItem Discounted(int64_t unit_pesos, int64_t discount_pesos) {
  SaleItem item = Line(unit_pesos, 1, 1900);
  item.discount = Amount::FromPesos(discount_pesos);
  item.total = item.subtotal - item.discount;
  return item;
}

// The VAT contained in `pesos` charged at 19 %, worked out on that line alone.
int64_t OwnVat(int64_t pesos) {
  return pesos - (2 * pesos * 100 + 119) / (2 * 119);
}

TEST(SaleTax, TheLinesAddUpToTheReceiptsVat) {
  struct Case {
    std::string name;
    std::vector<SaleItem> lines;
    int64_t cart_discount_pesos = 0;
    std::vector<TargetedDiscount> targeted;
    int64_t doc_type = kDocTypeBoleta;
    std::vector<int64_t> want_pesos;
  };
  const std::vector<Case> cases = {
      {"one taxed line", {Line(4050, 1, 1900)}, 0, {}, kDocTypeBoleta, {647}},
      {"an exempt line carries none", {Line(5000, 1, 0)}, 0, {}, kDocTypeBoleta, {0}},
      // Each $1.000 holds $160, but the receipt's VAT on $3.000 is $479.
      {"three equal lines: the leftover pesos go to the earlier ones",
       {Line(1000, 1, 1900), Line(1000, 1, 1900), Line(1000, 1, 1900)},
       0,
       {},
       kDocTypeBoleta,
       {160, 160, 159}},
      // 10 % off both: the taxed line is charged $9.000, the exempt $4.500.
      {"a cart discount over a taxed and an exempt line",
       {Line(10000, 1, 1900), Line(5000, 1, 0)},
       1500,
       {},
       kDocTypeBoleta,
       {1437, 0}},
      // $300 off the first line only: it is charged $1.700.
      {"a discount given for one line beside an exempt one",
       {Line(2000, 1, 1900), Line(3000, 1, 1900), Line(1000, 1, 0)},
       300,
       {{Amount::FromPesos(300), {0}}},
       kDocTypeBoleta,
       {271, 479, 0}},
      {"a line's own discount", {Discounted(5000, 500)}, 0, {}, kDocTypeBoleta, {718}},
      // Charged $949 and $951 after $100 off: each alone holds $152, the receipt $303.
      {"a discount whose split would drift a peso line by line",
       {Line(333, 3, 1900), Line(1001, 1, 1900)},
       100,
       {},
       kDocTypeBoleta,
       {151, 152}},
      {"an exempt document states no VAT",
       {Line(4050, 1, 1900), Line(500, 2, 0)},
       0,
       {},
       kDocTypeBoletaExenta,
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sale sale;
    sale.items = c.lines;
    for (const SaleItem& line : sale.items) sale.subtotal += line.total;
    sale.discount_total = Amount::FromPesos(c.cart_discount_pesos);
    sale.total = sale.subtotal - sale.discount_total;
    AssignCartDiscountShares(sale.items, sale.total, c.targeted);
    AssignSaleTax(sale, c.doc_type);

    ASSERT_EQ(sale.items.size(), c.want_pesos.size());
    Amount sum;
    const std::vector<DocumentLine> stated = DocumentLines(sale);
    for (size_t i = 0; i < sale.items.size(); ++i) {
      const SaleItem& line = sale.items[i];
      EXPECT_EQ(line.tax_amount, Amount::FromPesos(c.want_pesos[i])) << i;
      sum += line.tax_amount;
      if (line.tax_rate != 0 && c.doc_type == kDocTypeBoleta) {
        EXPECT_LE(std::abs(line.tax_amount.Pesos() - OwnVat(stated[i].Stated())), 1) << i;
      }
    }
    EXPECT_EQ(sale.tax_total, sum);
    EXPECT_EQ(sale.tax_total, Amount::FromPesos(ComputeReceiptAmounts(sale, c.doc_type).vat));
  }
}

}  // namespace
}  // namespace pos::domain
