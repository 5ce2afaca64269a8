#include "domain/receipt_amounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pos::domain {
namespace {

SaleItem Line(int64_t total, int64_t tax_rate) {
  SaleItem item;
  item.unit_price = money::Amount(total);
  item.total = money::Amount(total);
  item.subtotal = money::Amount(total);
  item.tax_rate = tax_rate;
  item.quantity = 1;
  return item;
}

SaleItem Shared(int64_t total, int64_t tax_rate, int64_t share) {
  SaleItem item = Line(total, tax_rate);
  item.cart_discount_share = money::Amount(share);
  return item;
}

TEST(ReceiptAmounts, NetAndVatFromTheSaleTotal) {
  struct Case {
    std::string name;
    int64_t subtotal, discount, doc_type;
    std::vector<SaleItem> lines;
    ReceiptAmounts want;
  };
  const std::vector<Case> cases = {
      {"11.900 pesos, no discount", 1190000, 0, 39, {Line(1190000, 1900)}, {11900, 10000, 0, 1900}},
      {"discount of 100,50 pesos",
       1000000,
       10050,
       39,
       {Line(1000000, 1900)},
       {9899, 8318, 0, 1581}},
      {"zero total", 0, 0, 39, {}, {0, 0, 0, 0}},
      {"negative discount ignored", 1190000, -5000, 39, {}, {11900, 10000, 0, 1900}},
      {"hundredths truncated", 119050, 0, 39, {}, {1190, 1000, 0, 190}},
      {"discount above the subtotal", 100000, 500000, 39, {}, {-4000, -3361, 0, -639}},
      {"other document types take the taxed rule", 1190000, 0, 0, {}, {11900, 10000, 0, 1900}},
      {"type 41 has no VAT", 1190000, 0, 41, {Line(1190000, 1900)}, {11900, 11900, 0, 0}},
      {"type 41 with a discount", 1000000, 10050, 41, {}, {9899, 9899, 0, 0}},
      {"exempt and taxed lines",
       1690000,
       0,
       39,
       {Line(1190000, 1900), Line(500000, 0)},
       {16900, 10000, 5000, 1900, true}},
      // 10 % off spread over both lines: the taxed share is 10.710 of 15.210.
      {"exempt and taxed lines with a discount",
       1690000,
       169000,
       39,
       {Line(1190000, 1900), Line(500000, 0)},
       {15210, 9000, 4500, 1710, true}},
      {"only exempt lines",
       500000,
       0,
       39,
       {Line(200000, 0), Line(300000, 0)},
       {5000, 0, 5000, 0, true}},
      // An exempt line given away whole is still an exempt line: EXENTO $0 is printed.
      {"a free exempt line",
       1690000,
       500000,
       39,
       {Line(1190000, 1900), Shared(500000, 0, 500000)},
       {11900, 10000, 0, 1900, true}},
      // Type 41 states no exempt part apart: the whole total is its net.
      {"type 41 with exempt lines", 500000, 0, 41, {Line(500000, 0)}, {5000, 5000, 0, 0}},
  };
  for (const auto& c : cases) {
    Sale sale;
    sale.subtotal = money::Amount(c.subtotal);
    sale.discount_total = money::Amount(c.discount);
    sale.total = money::Amount(c.subtotal - std::max<int64_t>(c.discount, 0));
    sale.items = c.lines;
    ReceiptAmounts got = ComputeReceiptAmounts(sale, c.doc_type);
    EXPECT_EQ(got.total, c.want.total) << c.name;
    EXPECT_EQ(got.net, c.want.net) << c.name;
    EXPECT_EQ(got.exempt, c.want.exempt) << c.name;
    EXPECT_EQ(got.vat, c.want.vat) << c.name;
    EXPECT_EQ(got.exempt_lines, c.want.exempt_lines) << c.name;
    EXPECT_EQ(got.net + got.exempt + got.vat, got.total) << c.name;
  }
}

// The exempt part is what the tax document states for the exempt lines, after their own shares
// of the discounts; the VAT comes from the rest of the total.
TEST(ReceiptAmounts, ExemptLinesAreStatedAsTheTaxDocumentStatesThem) {
  struct Case {
    std::string name;
    int64_t subtotal, discount;
    std::vector<SaleItem> lines;
    ReceiptAmounts want;
  };
  const std::vector<Case> cases = {
      // Bebidas $3.200 with its 10 % ($320), a taxed $17.400 and an exempt ice cream of $6.000:
      // the taxed lines come to $20.280 after their own shares.
      {"a Bebidas-only promotion beside an exempt line",
       2660000,
       32000,
       {Shared(320000, 1900, 32000), Shared(1740000, 1900, 0), Shared(600000, 0, 0)},
       {26280, 17042, 6000, 3238, true}},
      // The same sale read without its shares: the discount spread by line totals, largest
      // remainders first (the exempt line states $5.928 of its $6.000).
      {"the same sale without stored shares",
       2660000,
       32000,
       {Line(320000, 1900), Line(1740000, 1900), Line(600000, 0)},
       {26280, 17103, 5928, 3249, true}},
      {"a promotion on the exempt line leaves the taxed lines whole",
       1690000,
       50000,
       {Shared(1190000, 1900, 0), Shared(500000, 0, 50000)},
       {16400, 10000, 4500, 1900, true}},
      // $5 off spread over every line by the line totals ($1, $2 and $2): the exempt line states
      // $298, so the taxed $297 carries $47 of VAT, as on the document.
      {"an even spread",
       60000,
       500,
       {Shared(10000, 1900, 100), Shared(20000, 1900, 200), Shared(30000, 0, 200)},
       {595, 250, 298, 47, true}},
  };
  for (const auto& c : cases) {
    Sale sale;
    sale.subtotal = money::Amount(c.subtotal);
    sale.discount_total = money::Amount(c.discount);
    sale.total = money::Amount(c.subtotal - c.discount);
    sale.items = c.lines;
    ReceiptAmounts got = ComputeReceiptAmounts(sale, kDocTypeBoleta);
    EXPECT_EQ(got.total, c.want.total) << c.name;
    EXPECT_EQ(got.net, c.want.net) << c.name;
    EXPECT_EQ(got.exempt, c.want.exempt) << c.name;
    EXPECT_EQ(got.vat, c.want.vat) << c.name;
    EXPECT_EQ(got.net + got.exempt + got.vat, got.total) << c.name;
  }
}

TEST(ReceiptAmounts, AgreesWithTheFloatingPointRuleAndStaysInRangeAtTheExtremes) {
  for (int64_t pesos = 0; pesos < 20000; ++pesos) {
    Sale sale;
    sale.subtotal = money::Amount(pesos * 100);
    ReceiptAmounts got = ComputeReceiptAmounts(sale, kDocTypeBoleta);
    ASSERT_EQ(got.net, static_cast<int64_t>(std::round(static_cast<double>(pesos) / 1.19)))
        << pesos;
  }
  Sale huge;
  huge.subtotal = money::Amount(INT64_MIN);
  huge.discount_total = money::Amount(INT64_MAX);
  huge.items = {Line(INT64_MAX, 1900), Line(INT64_MAX, 0), Line(INT64_MAX, 0)};
  ReceiptAmounts got = ComputeReceiptAmounts(huge, kDocTypeBoleta);
  EXPECT_EQ(got.total, -92233720368547758);
  EXPECT_EQ(got.net + got.exempt + got.vat, got.total);
}

}  // namespace
}  // namespace pos::domain
