// What a till writes, asked of sales that come from elsewhere: the till's own lines and sales
// pass (discounted, exempt, with add-ons priced in, mixed payments with change); figures past
// the ceilings, lines that do not add up and taxes above their totals are refused, and figures
// at the ends of the 64-bit range are refused without the check itself overflowing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/checkout/ceilings.h"
#include "core/checkout/till_writes.h"

namespace pos::checkout {
namespace {

using money::Amount;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Two units of $1.500 with 19 % VAT in it, as the till's checkout writes the line.
domain::SaleItem Line() {
  domain::SaleItem l;
  l.product_name = "Café";
  l.quantity = 2;
  l.unit_price = Amount(150000);
  l.subtotal = Amount(300000);
  l.total = Amount(300000);
  l.tax_rate = 1900;
  l.tax_amount = Amount(47899);
  return l;
}

TEST(TillWrites, LinesTheTillWritesPassAndOthersAreRefused) {
  struct Case {
    std::string name;
    std::function<void(domain::SaleItem&)> change;
    std::string error;  // empty: passes
  };
  const std::vector<Case> cases = {
      {"the till's line", [](auto&) {}, ""},
      {"an exempt line",
       [](auto& l) {
         l.tax_rate = 0;
         l.tax_amount = Amount();
       },
       ""},
      {"a discounted line",
       [](auto& l) {
         l.discount = Amount(50000);
         l.total = Amount(250000);
       },
       ""},
      {"a line given away whole",
       [](auto& l) {
         l.discount = l.subtotal;
         l.total = l.tax_amount = Amount();
       },
       ""},
      {"a free line",
       [](auto& l) { l.unit_price = l.subtotal = l.total = l.tax_amount = Amount(); }, ""},
      {"the most units",
       [](auto& l) {
         l.quantity = kMaxLineQuantity;
         l.unit_price = Amount(100);
         l.subtotal = l.total = Amount(100 * kMaxLineQuantity);
       },
       ""},
      {"the ceiling itself",
       [](auto& l) {
         l.quantity = 1;
         l.unit_price = l.subtotal = l.total = kMaxSaleTotal;
       },
       ""},
      {"no units",
       [](auto& l) {
         l.quantity = 0;
         l.subtotal = l.total = l.tax_amount = Amount();
       },
       "la línea \"Café\" lleva 0 unidades (de 1 a 100.000 por línea)"},
      {"units taken back", [](auto& l) { l.quantity = -3; },
       "la línea \"Café\" lleva -3 unidades (de 1 a 100.000 por línea)"},
      {"a million units", [](auto& l) { l.quantity = 1'000'000; },
       "la línea \"Café\" lleva 1.000.000 unidades (de 1 a 100.000 por línea)"},
      {"the fewest units of 64 bits", [](auto& l) { l.quantity = kMin; },
       "la línea \"Café\" lleva -9.223.372.036.854.775.808 unidades (de 1 a 100.000 por línea)"},
      {"a price past the ceiling",
       [](auto& l) {
         l.quantity = 1;
         l.unit_price = l.subtotal = l.total = Amount(kMaxSaleTotal.Value() + 100);
       },
       "el precio de \"Café\" ($1.000.000.001) supera el máximo de $1.000.000.000"},
      {"a negative price", [](auto& l) { l.unit_price = Amount(-100); },
       "el precio de \"Café\" es negativo (-$1)"},
      {"a subtotal its price does not give", [](auto& l) { l.subtotal = Amount(300100); },
       "la línea \"Café\" no cuadra: 2 × $1.500 no es $3.001"},
      {"a subtotal at the end of 64 bits",
       [](auto& l) {
         l.quantity = 100'000;
         l.unit_price = Amount(kMaxSaleTotal.Value());
         l.subtotal = l.total = Amount(kMax);
       },
       "la línea \"Café\" no cuadra: 100000 × $1.000.000.000 no es $92.233.720.368.547.758"},
      {"a subtotal past the ceiling",
       [](auto& l) {
         l.quantity = 20;
         l.unit_price = Amount(kMaxSaleTotal.Value() / 10);
         l.subtotal = l.total = Amount(kMaxSaleTotal.Value() * 2);
       },
       "el subtotal de \"Café\" ($2.000.000.000) supera el máximo de $1.000.000.000"},
      {"a total $500 above what the discount leaves", [](auto& l) { l.total = Amount(350000); },
       "la línea \"Café\" no cuadra: subtotal $3.000 − descuento $0 no es el total $3.500"},
      {"a discount past the subtotal",
       [](auto& l) {
         l.discount = Amount(300100);
         l.total = Amount();
       },
       "el descuento de \"Café\" ($3.001) supera su subtotal ($3.000)"},
      {"a negative discount",
       [](auto& l) {
         l.discount = Amount(kMin);
         l.total = Amount(kMax);
       },
       "el descuento de \"Café\" es negativo (-$92.233.720.368.547.758)"},
      {"a tax of 10^15", [](auto& l) { l.tax_amount = Amount(1'000'000'000'000'000); },
       "el impuesto de \"Café\" ($10.000.000.000.000) supera su total ($3.000)"},
      {"a negative tax", [](auto& l) { l.tax_amount = Amount(-100); },
       "el impuesto de \"Café\" es negativo (-$1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::SaleItem line = Line();
    c.change(line);
    auto st = CheckWrittenLine(line);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.error);
    }
  }
}

TEST(TillWrites, SalesFiguresStayWithinTheCeilingAndTheTaxWithinTheTotal) {
  // $3.000 less $450, paid $5.000 by card and $1.000 in cash giving $450 back.
  auto sale = [] {
    domain::Sale s;
    s.subtotal = Amount(600000);
    s.discount_total = Amount(45000);
    s.total = Amount(555000);
    s.tax_total = Amount(88613);
    domain::Payment card, cash;
    card.amount = Amount(500000);
    cash.amount = Amount(100000);
    cash.change_given = Amount(45000);
    s.payments = {card, cash};
    return s;
  };
  struct Case {
    std::string name;
    std::function<void(domain::Sale&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the till's sale", [](auto&) {}, ""},
      {"no tax recorded", [](auto& s) { s.tax_total = Amount(); }, ""},
      {"a total of 3·10^16 pesos", [](auto& s) { s.total = Amount(3'000'000'000'000'000'000); },
       "el total de la venta ($30.000.000.000.000.000) supera el máximo de $1.000.000.000"},
      {"a total one peso past the ceiling",
       [](auto& s) { s.total = Amount(kMaxSaleTotal.Value() + 100); },
       "el total de la venta ($1.000.000.001) supera el máximo de $1.000.000.000"},
      {"the largest subtotal of 64 bits", [](auto& s) { s.subtotal = Amount(kMax); },
       "el subtotal de la venta ($92.233.720.368.547.758) supera el máximo de $1.000.000.000"},
      {"a tax of 10^15", [](auto& s) { s.tax_total = Amount(1'000'000'000'000'000); },
       "el impuesto de la venta ($10.000.000.000.000) supera su total ($5.550)"},
      {"a payment past the ceiling",
       [](auto& s) { s.payments[1].amount = Amount(kMaxSaleTotal.Value() + 100); },
       "un pago ($1.000.000.001) supera el máximo de $1.000.000.000"},
      {"change past the ceiling", [](auto& s) { s.payments[1].change_given = Amount(kMax); },
       "el vuelto de un pago ($92.233.720.368.547.758) supera el máximo de $1.000.000.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Sale s = sale();
    c.change(s);
    auto st = CheckWrittenSale(s);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.error);
    }
  }
  EXPECT_TRUE(CheckWrittenFolio(1));
  for (int64_t folio : {int64_t{0}, int64_t{-7}, kMin}) {
    auto st = CheckWrittenFolio(folio);
    ASSERT_FALSE(st) << folio;
    EXPECT_EQ(st.error().Message(),
              "folio " + std::to_string(folio) + " inválido (los folios empiezan en 1)");
  }
}

TEST(TillWrites, DatesAreRealDatesAndTimesInTheFormsTheTillWrites) {
  for (const char* stored :
       {"2026-03-01 10:00:00 -0300 -03", "2026-03-01 10:00:00.25 -0300 -03", "2026-03-01 13:00:00",
        "2026-03-01T13:00:00Z", "2026-03-01T10:00:00-03:00", "2024-02-29 10:00:00",
        "2026-03-01 10:00:00.5 -0300 -03 m=+12.000000001"}) {
    EXPECT_TRUE(CheckWrittenTime(stored)) << stored;
  }
  const std::pair<const char*, const char*> refused[] = {
      {"", "falta la fecha y hora"},
      {"  ", "falta la fecha y hora"},
      {"ayer", "\"ayer\" no es una fecha y hora válida (como 2026-03-01 10:00:00)"},
      {"12345", "\"12345\" no es una fecha y hora válida (como 2026-03-01 10:00:00)"},
      {"2026-02-30T10:00:00Z",
       "\"2026-02-30T10:00:00Z\" no es una fecha y hora válida (como 2026-03-01 10:00:00)"},
      {"2026-13-45T99:99:99Z",
       "\"2026-13-45T99:99:99Z\" no es una fecha y hora válida (como 2026-03-01 10:00:00)"},
      {"2026-03-01", "\"2026-03-01\" no es una fecha y hora válida (como 2026-03-01 10:00:00)"},
      {"2026-03-01 m=+1",
       "\"2026-03-01 m=+1\" no es una fecha y hora válida (como 2026-03-01 "
       "10:00:00)"},
      {"2026-03-01 10:00:00\nx",
       "\"2026-03-01 10:00:00\\nx\" no es una fecha y hora válida (como 2026-03-01 10:00:00)"},
  };
  for (const auto& [text, message] : refused) {
    auto st = CheckWrittenTime(text);
    ASSERT_FALSE(st) << text;
    EXPECT_EQ(st.error().Message(), message);
  }
  // A long text is cut in the message.
  auto st = CheckWrittenTime(std::string(500, 'x'));
  ASSERT_FALSE(st);
  EXPECT_EQ(
      st.error().Message(),
      "\"" + std::string(40, 'x') + "\" no es una fecha y hora válida (como 2026-03-01 10:00:00)");
}

}  // namespace
}  // namespace pos::checkout
