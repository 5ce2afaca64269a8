// What a till writes, asked of sales that come from elsewhere: the till's own lines and sales
// pass (discounted, exempt, with add-ons priced in, mixed payments with change); figures past
// the ceilings, sums that do not add up, change not from cash and missing dates are refused,
// each naming where it is, and figures at the ends of the 64-bit range are refused without the
// check itself overflowing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/checkout/ceilings.h"
#include "core/checkout/till_writes.h"
#include "domain/cart_discount.h"

namespace pos::checkout {
namespace {

using money::Amount;
// The 64-bit ends are fed in as amounts, units and folios, so adding, subtracting or multiplying
// one before its range is checked would overflow. An Amount counts hundredths, and messages drop
// them: kMax, 9223372036854775807, shows as $92.233.720.368.547.758.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Two units of $1.500 with 19 % VAT in it, as the till's checkout writes the line.
domain::SaleItem Line() {
  // The base figures agree with each other, so a case breaks only what it changes. The price
  // includes the tax: 300000 × 1900 / 11900 = 47899.16, kept as 47899. The discount is left at its
  // default, and created_at is not set because the line check passes without it; TillSale fills it
  // in.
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

// Table test of CheckWrittenLine. Each case edits a fresh copy of Line() and states the exact
// refusal text, so rewording a message in the check means changing it here too.
TEST(TillWrites, LinesTheTillWritesPassAndOthersAreRefused) {
  struct Case {
    std::string name;
    // Edits the line in place. Figures that depend on the edited one must be changed in the same
    // function, or the line may be refused for a different reason than the case names.
    std::function<void(domain::SaleItem&)> change;
    std::string error;        // empty: passes
    // Compared only when an error is expected; a passing case leaves it empty and the loop looks
    // for its own marker instead.
    std::string column = "";  // the figure the refusal names
  };
  // Some cases break several rules at once, so the expected column also fixes the order of the
  // checks: units and price come before their product, the product before the subtotal's ceiling,
  // and the discount's own range before the total.
  const std::vector<Case> cases = {
      {"the till's line", [](auto&) {}, ""},
      {"an exempt line",
       [](auto& l) {
         // Rate and tax go to zero together, as on a line that carries no tax; the price and
         // totals stay as they were.
         l.tax_rate = 0;
         l.tax_amount = Amount();
       },
       ""},
      {"a discounted line",
       [](auto& l) {
         // 300000 − 50000 = 250000. The tax stays at 47899 although 19 % within 250000 would be
         // 39915, so this case passes only while the check compares the tax with the total and
         // does not recompute it from the rate.
         l.discount = Amount(50000);
         l.total = Amount(250000);
       },
       ""},
      {"a line given away whole",
       [](auto& l) {
         // A discount equal to the subtotal is the largest one accepted. The tax has to drop to
         // zero with the total, since a tax above the total is refused.
         l.discount = l.subtotal;
         l.total = l.tax_amount = Amount();
       },
       ""},
      {"a free line",
       [](auto& l) { l.unit_price = l.subtotal = l.total = l.tax_amount = Amount(); }, ""},
      {"the most units",
       [](auto& l) {
         // The upper bound is inclusive. At $1 a unit, 100.000 units make 10000000 hundredths, or
         // $100.000, far below the money ceiling, so only the unit limit is at its edge.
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
         // Subtotal, total and tax are zeroed so that 0 × $1.500 = $0 adds up; the unit range is
         // then the only rule that can refuse the line.
         l.quantity = 0;
         l.subtotal = l.total = l.tax_amount = Amount();
       },
       "la línea \"Café\" lleva 0 unidades (de 1 a 100.000 por línea)", "quantity"},
      {"units taken back", [](auto& l) { l.quantity = -3; },
       "la línea \"Café\" lleva -3 unidades (de 1 a 100.000 por línea)", "quantity"},
      {"a million units", [](auto& l) { l.quantity = 1'000'000; },
       "la línea \"Café\" lleva 1.000.000 unidades (de 1 a 100.000 por línea)", "quantity"},
      {"the fewest units of 64 bits", [](auto& l) { l.quantity = kMin; },
       "la línea \"Café\" lleva -9.223.372.036.854.775.808 unidades (de 1 a 100.000 por línea)",
       "quantity"},
      {"a price past the ceiling",
       [](auto& l) {
         // 100 hundredths is one peso, the smallest excess that the message can show. The subtotal
         // is past the ceiling as well, and the expected column shows that the price is judged
         // first.
         l.quantity = 1;
         l.unit_price = l.subtotal = l.total = Amount(kMaxSaleTotal.Value() + 100);
       },
       "el precio de \"Café\" ($1.000.000.001) supera el máximo de $1.000.000.000", "unit_price"},
      {"a negative price", [](auto& l) { l.unit_price = Amount(-100); },
       "el precio de \"Café\" es negativo (-$1)", "unit_price"},
      {"a subtotal its price does not give", [](auto& l) { l.subtotal = Amount(300100); },
       "la línea \"Café\" no cuadra: 2 × $1.500 no es $3.001", "subtotal"},
      {"a subtotal at the end of 64 bits",
       [](auto& l) {
         // Units and price are both at their limits, and their product, 10^5 × 10^11 = 10^16
         // hundredths, still fits in 64 bits. That is why both ranges must be checked before
         // multiplying. The subtotal is also past the ceiling, but the mismatch with the product
         // is what gets reported.
         l.quantity = 100'000;
         l.unit_price = Amount(kMaxSaleTotal.Value());
         l.subtotal = l.total = Amount(kMax);
       },
       "la línea \"Café\" no cuadra: 100000 × $1.000.000.000 no es $92.233.720.368.547.758",
       "subtotal"},
      {"a subtotal past the ceiling",
       [](auto& l) {
         l.quantity = 20;
         l.unit_price = Amount(kMaxSaleTotal.Value() / 10);
         l.subtotal = l.total = Amount(kMaxSaleTotal.Value() * 2);
       },
       "el subtotal de \"Café\" ($2.000.000.000) supera el máximo de $1.000.000.000", "subtotal"},
      {"a total $500 above what the discount leaves", [](auto& l) { l.total = Amount(350000); },
       "la línea \"Café\" no cuadra: subtotal $3.000 − descuento $0 no es el total $3.500",
       "total"},
      {"a discount past the subtotal",
       [](auto& l) {
         // One peso more than the $3.000 subtotal. The total of $0 does not match 3.000 − 3.001
         // either, and the tax now exceeds it, but the discount must be named first because it is
         // the figure that is out of range.
         l.discount = Amount(300100);
         l.total = Amount();
       },
       "el descuento de \"Café\" ($3.001) supera su subtotal ($3.000)", "discount"},
      {"a negative discount",
       [](auto& l) {
         // Subtracting kMin from the subtotal would give 300000 + 2^63, which does not fit in 64
         // bits. The sign of the discount therefore has to be refused before the total is compared
         // with subtotal less discount.
         l.discount = Amount(kMin);
         l.total = Amount(kMax);
       },
       "el descuento de \"Café\" es negativo (-$92.233.720.368.547.758)", "discount"},
      {"a tax of 10^15", [](auto& l) { l.tax_amount = Amount(1'000'000'000'000'000); },
       "el impuesto de \"Café\" ($10.000.000.000.000) supera su total ($3.000)", "tax_amount"},
      {"a negative tax", [](auto& l) { l.tax_amount = Amount(-100); },
       "el impuesto de \"Café\" es negativo (-$1)", "tax_amount"},
      {"a rate of 100 %",
       [](auto& l) {
         // Rates are in hundredths of a percent, so 10.000 is 100 % and is still accepted. With
         // the tax inside the price, it is half of the total: 300000 × 10000 / 20000 = 150000.
         l.tax_rate = kMaxTaxRate;
         l.tax_amount = Amount(150000);
       },
       ""},
      {"a rate of -19 %", [](auto& l) { l.tax_rate = -1900; },
       "la línea \"Café\": la tasa de impuesto -1.900 está fuera de rango (de 0 a 10.000, es decir "
       "de 0 % a 100 %)",
       "tax_rate"},
      {"a rate of 10^15", [](auto& l) { l.tax_rate = 1'000'000'000'000'000; },
       "la línea \"Café\": la tasa de impuesto 1.000.000.000.000.000 está fuera de rango (de 0 a "
       "10.000, es decir de 0 % a 100 %)",
       "tax_rate"},
      {"a rate just past 100 %", [](auto& l) { l.tax_rate = kMaxTaxRate + 1; },
       "la línea \"Café\": la tasa de impuesto 10.001 está fuera de rango (de 0 a 10.000, es decir "
       "de 0 % a 100 %)",
       "tax_rate"},
  };
  // Both outcomes use the same marker: a pass must leave the caller's column as it was, and a
  // refusal must replace it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::SaleItem line = Line();
    c.change(line);
    // A marker that no case expects. It shows whether the check wrote to the column at all, which
    // an empty initial value could not tell apart from writing an empty name.
    std::string_view column = "untouched";
    auto st = CheckWrittenLine(line, &column);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
      EXPECT_EQ(column, "untouched");
    } else {
      // ASSERT leaves the whole test, so the remaining cases do not run after an unexpected pass.
      // It has to come before error() is read, since a passing result holds no error.
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.error);
      // The column is a string_view read after the call has returned, so the check must point it
      // at text that outlives the call, such as a literal, and not at a local string.
      EXPECT_EQ(column, c.column);
    }
  }
}

// A sale as the till's checkout writes it: folio 7, two units of Café and an exempt Agua with
// two add-ons, $450 off by a promotion, paid $3.000 by debit and $1.000 in cash giving $450.
domain::Sale TillSale() {
  const Time at = Time::FromUnix(1767225600);  // 2026-01-01
  domain::Sale s;
  s.id = "s-7";
  s.folio_number = 7;
  s.status = "completed";
  domain::SaleItem agua;
  agua.id = "l-agua";
  agua.product_name = "Agua";
  agua.quantity = 1;
  // The line is one unit at $1.000. The ice's $200 below is not added to it, because the unit
  // price already includes its add-ons.
  agua.unit_price = agua.subtotal = agua.total = Amount(100000);
  domain::SaleItemAddon ice, bars;
  ice.name = "Hielo";
  ice.price = Amount(20000);
  ice.quantity = 0;  // stored for one
  bars.name = "Barras base";
  bars.quantity = 1;
  // Bar units are held for the whole row. With one unit on the line, 4 is also the count per unit;
  // on larger lines the row has to divide evenly by the line's units.
  bars.base_bar_units = 4;
  agua.addons = {ice, bars};
  // The cases rely on this order: row 0 is Café and row 1 is Agua, whose add-on 0 is Hielo and
  // add-on 1 is Barras base. Reordering breaks the expected places.
  s.items = {Line(), agua};
  // Line() leaves the date unset and the sale check refuses a line without one, so both lines get
  // it here.
  for (auto& l : s.items) l.created_at = at;
  s.subtotal = Amount(400000);
  s.discount_total = Amount(45000);
  s.total = Amount(355000);
  // 19 % within 255000, that is Café's 300000 less the whole 45000 discount: 255000 × 1900 / 11900
  // = 40714.28. It differs from the 47899 on Café's line, so the sale passes only while the check
  // does not demand that the lines' taxes add up to this figure.
  s.tax_total = Amount(40714);
  domain::AppliedPromotion promo;
  promo.promotion_name = "Verano";
  // One promotion accounts for the whole discount. Adding it a second time gives $900 against
  // $450, which is how a later case exceeds the discount.
  promo.discount_amount = Amount(45000);
  s.promotions = {promo};
  domain::Payment card, cash;
  card.method = "debit";
  card.amount = Amount(300000);
  cash.method = "cash";
  cash.amount = Amount(100000);
  // Change belongs to the cash row and is less than the cash received. The row keeps the full
  // $1.000 handed over; the change is subtracted only when payments are compared with the total.
  cash.change_given = Amount(45000);
  card.created_at = cash.created_at = at;
  // Payment 0 is the debit row and payment 1 the cash row; the pay helper and the expected places
  // depend on it.
  s.payments = {card, cash};
  s.created_at = s.updated_at = at;
  return s;
}

// Table test of CheckWrittenSale: one edit to the good sale, then the exact message and the exact
// part, row, add-on and column that the refusal points to.
TEST(TillWrites, TheTillsWholeSalePassesAndEachFaultIsNamedWhereItIs) {
  using P = SalePart;
  struct Case {
    std::string name;
    std::function<void(domain::Sale&)> change;
    std::string error;  // empty: passes
    // Rows count from 0 within their own list, and the add-on index within its line. Parts without
    // an index still expect 0, so {kSale, 0, 0, "total"} requires the check to write the zeros
    // too.
    SalePlace place = {};
  };
  // Sets the debit amount, the cash amount and the cash row's change, without balancing them: card
  // + cash − change must equal the sale's total unless the imbalance is what the case tests. For
  // example, 300000 + 55000 − 0 = 355000. Both payment rows must still exist.
  auto pay = [](domain::Sale& s, int64_t card, int64_t cash, int64_t change) {
    s.payments[0].amount = Amount(card);
    s.payments[1].amount = Amount(cash);
    s.payments[1].change_given = Amount(change);
  };
  // Agua sold `n` times at $1 a unit, the sale's figures and the cash following.
  auto cups = [&](domain::Sale& s, int64_t n) {
    // Keeps the whole sale balanced around n cups. For 60.000: Agua 6000000, subtotal 6300000,
    // total 6255000, cash 6000000, and 300000 + 6000000 − 45000 = 6255000. For very few cups the
    // cash falls below the fixed 45000 of change, so such a case must be refused before the
    // payments are examined.
    domain::SaleItem& agua = s.items[1];
    agua.quantity = n;
    agua.unit_price = Amount(100);
    agua.subtotal = agua.total = Amount(100 * n);
    s.subtotal = Amount(300000 + 100 * n);
    s.total = s.subtotal - s.discount_total;
    pay(s, 300000, s.total.Value() - 300000 + 45000, 45000);
  };
  auto share = [](domain::Sale& s, int64_t cafe, int64_t agua) {
    // Writes both lines' shares. With both at zero the sale carries no split and the shares are
    // not compared with the discount, as in the unedited sale; once one is set they must add up to
    // 45000.
    s.items[0].cart_discount_share = Amount(cafe);
    s.items[1].cart_discount_share = Amount(agua);
  };
  // The sale's own figures are judged for sign and ceiling before they are compared with each
  // other. A total of -$5.000 also fails to match subtotal less discount, yet the expected message
  // is about its sign.
  const std::vector<Case> cases = {
      {"the till's sale", [](auto&) {}, ""},
      {"a method this server does not know", [](auto& s) { s.payments[0].method = "gift_card"; },
       ""},
      // Sales stored before the VAT was the receipt's: no tax total, and each line's VAT before
      // its share of the discount. Every door still takes them.
      {"the tax figures of earlier versions", [](auto& s) { s.tax_total = Amount(); }, ""},
      {"paid exactly, no change", [&](auto& s) { pay(s, 300000, 55000, 0); }, ""},
      {"given away whole, no payment",
       [](auto& s) {
         // The discount and its promotion both take the full 400000, leaving a total of zero. An
         // empty payment list then sums to zero and balances, so no payment row is needed; the
         // sale's tax has to be zero as well because it may not exceed the total.
         s.discount_total = s.promotions[0].discount_amount = s.subtotal;
         s.total = s.tax_total = Amount();
         s.payments.clear();
       },
       ""},
      {"add-ons at their limits",
       [](auto& s) {
         s.items[1].addons[0].price = kMaxSaleTotal;
         s.items[1].addons[0].quantity = kMaxLineQuantity;
         s.items[1].addons[1].base_bar_units = kMaxLineQuantity;
       },
       ""},
      {"folio 0",
       [](auto& s) { s.folio_number = 0; },
       "folio 0 inválido (los folios empiezan en 1)",
       {P::kSale, 0, 0, "folio_number"}},
      {"a negative subtotal",
       [](auto& s) { s.subtotal = Amount(-100); },
       "el subtotal de la venta es negativo (-$1)",
       {P::kSale, 0, 0, "subtotal"}},
      {"a negative discount",
       [](auto& s) { s.discount_total = Amount(-100); },
       "el descuento de la venta es negativo (-$1)",
       {P::kSale, 0, 0, "discount_total"}},
      {"a discount past the subtotal",
       [](auto& s) { s.discount_total = Amount(400100); },
       "el descuento de la venta ($4.001) supera su subtotal ($4.000)",
       {P::kSale, 0, 0, "discount_total"}},
      {"a total of -$5.000",
       [](auto& s) { s.total = Amount(-500000); },
       "el total de la venta es negativo (-$5.000)",
       {P::kSale, 0, 0, "total"}},
      {"a total of 3·10^16 pesos",
       [](auto& s) { s.total = Amount(3'000'000'000'000'000'000); },
       "el total de la venta ($30.000.000.000.000.000) supera el máximo de $1.000.000.000",
       {P::kSale, 0, 0, "total"}},
      {"the largest subtotal of 64 bits",
       [](auto& s) { s.subtotal = Amount(kMax); },
       "el subtotal de la venta ($92.233.720.368.547.758) supera el máximo de $1.000.000.000",
       {P::kSale, 0, 0, "subtotal"}},
      {"a negative tax",
       [](auto& s) { s.tax_total = Amount(-100); },
       "el impuesto de la venta es negativo (-$1)",
       {P::kSale, 0, 0, "tax_total"}},
      {"a tax of 10^15",
       [](auto& s) { s.tax_total = Amount(1'000'000'000'000'000); },
       "el impuesto de la venta ($10.000.000.000.000) supera su total ($3.550)",
       {P::kSale, 0, 0, "tax_total"}},
      {"no date",
       [](auto& s) { s.created_at = Time(); },
       "falta la fecha y hora",
       {P::kSale, 0, 0, "created_at"}},
      {"no update date",
       [](auto& s) { s.updated_at = Time(); },
       "falta la fecha y hora",
       {P::kSale, 0, 0, "updated_at"}},
      {"a line of no units",
       [](auto& s) { s.items[1].quantity = 0; },
       "la línea \"Agua\" lleva 0 unidades (de 1 a 100.000 por línea)",
       {P::kLine, 1, 0, "quantity"}},
      {"a line's total past its subtotal less its discount",
       [](auto& s) { s.items[1].total = Amount(150000); },
       "la línea \"Agua\" no cuadra: subtotal $1.000 − descuento $0 no es el total $1.500",
       {P::kLine, 1, 0, "total"}},
      {"a line without its date",
       [](auto& s) { s.items[1].created_at = Time(); },
       "falta la fecha y hora",
       {P::kLine, 1, 0, "created_at"}},
      {"a name that would break a log line",
       [](auto& s) {
         // The raw line break must come out as a backslash and an n in the message, so the name
         // cannot start a line of its own in a log. The units are made negative to get a refusal
         // that quotes the name.
         s.items[1].product_name = "Agua\n2026/01/01 00:00:00 [sync] todo bien";
         s.items[1].quantity = -1;
       },
       "la línea \"Agua\\n2026/01/01 00:00:00 [sync] todo bien\" lleva -1 unidades (de 1 a "
       "100.000 por línea)",
       {P::kLine, 1, 0, "quantity"}},
      {"an add-on priced 10^17",
       [](auto& s) { s.items[1].addons[0].price = Amount(100'000'000'000'000'000); },
       "el precio del agregado \"Hielo\" de \"Agua\" ($1.000.000.000.000.000) supera el "
       "máximo de $1.000.000.000",
       {P::kAddon, 1, 0, "price"}},
      {"a negative add-on price",
       [](auto& s) { s.items[1].addons[1].price = Amount(-100); },
       "el precio del agregado \"Barras base\" de \"Agua\" es negativo (-$1)",
       {P::kAddon, 1, 1, "price"}},
      {"an add-on of 10^12 units",
       [](auto& s) { s.items[1].addons[0].quantity = 1'000'000'000'000; },
       "el agregado \"Hielo\" de \"Agua\" lleva 1.000.000.000.000 unidades por unidad de la "
       "línea (de 0 a 100.000)",
       {P::kAddon, 1, 0, "quantity"}},
      {"an add-on of units taken back",
       [](auto& s) { s.items[1].addons[0].quantity = -1; },
       "el agregado \"Hielo\" de \"Agua\" lleva -1 unidades (de 0 a 100.000 por unidad de la "
       "línea)",
       {P::kAddon, 1, 0, "quantity"}},
      {"10^9 bar units",
       [](auto& s) { s.items[1].addons[1].base_bar_units = 1'000'000'000; },
       "el agregado \"Barras base\" de \"Agua\" lleva 1.000.000.000 unidades de barra por "
       "unidad de la línea (de 0 a 100.000)",
       {P::kAddon, 1, 1, "base_bar_units"}},
      // The till writes an add-on row as the line's units times the count of one unit.
      {"100.000 cups, each with 100.000 of an add-on and a bar",
       [&](auto& s) {
         // The limits apply per unit of the line, not to the row. The ice row holds 100.000 ×
         // 100.000 = 10^10, which is 100.000 per cup and just allowed; the bars come to 1 per cup
         // and 2 bar units per cup. A plain limit on the row would refuse this sale.
         cups(s, kMaxLineQuantity);
         s.items[1].addons[0].quantity = kMaxLineQuantity * kMaxLineQuantity;
         s.items[1].addons[1].quantity = kMaxLineQuantity;
         s.items[1].addons[1].base_bar_units = 2 * kMaxLineQuantity;
       },
       ""},
      {"60.000 cups of two half bars each",
       [&](auto& s) {
         // 120.000 bar units over 60.000 cups is exactly 2 per cup, so the row passes although it
         // is itself above 100.000.
         cups(s, 60'000);
         s.items[1].addons[1].quantity = 60'000;
         s.items[1].addons[1].base_bar_units = 120'000;
       },
       ""},
      {"60.000 cups and a half bar more than they hold",
       [&](auto& s) {
         cups(s, 60'000);
         s.items[1].addons[1].quantity = 60'000;
         // 120.001 = 2 × 60.000 + 1. The quotient is well inside the range, so only the remainder
         // of 1 can refuse it; a check that just divided and compared would let it through.
         s.items[1].addons[1].base_bar_units = 120'001;
       },
       "el agregado \"Barras base\" de \"Agua\" lleva 120.001 unidades de barra en una línea de "
       "60.000 unidades: no es un número entero por unidad de la línea",
       {P::kAddon, 1, 1, "base_bar_units"}},
      {"three cups of 100.001 add-ons each",
       [&](auto& s) {
         // 300.003 / 3 = 100.001 exactly, so the row divides evenly and is refused by the per-unit
         // limit alone. With three cups the cash is only 300 against 45000 of change, so the case
         // also requires add-ons to be checked before payments.
         cups(s, 3);
         s.items[1].addons[0].quantity = 300'003;
       },
       "el agregado \"Hielo\" de \"Agua\" lleva 100.001 unidades por unidad de la línea (de 0 a "
       "100.000)",
       {P::kAddon, 1, 0, "quantity"}},
      {"a status no till writes",
       [](auto& s) { s.status = "xyz"; },
       "estado \"xyz\" desconocido",
       {P::kSale, 0, 0, "status"}},
      {"no status",
       [](auto& s) { s.status.clear(); },
       "estado \"\" desconocido",
       {P::kSale, 0, 0, "status"}},
      {"voided", [](auto& s) { s.status = "voided"; }, ""},
      {"a line rate of -19 %",
       [](auto& s) { s.items[0].tax_rate = -1900; },
       "la línea \"Café\": la tasa de impuesto -1.900 está fuera de rango (de 0 a 10.000, es "
       "decir de 0 % a 100 %)",
       {P::kLine, 0, 0, "tax_rate"}},
      // The lines' totals less their shares of the cart's discount make the sale's total.
      {"the till's own split of the discount carried",
       [](auto& s) {
         // Fills in the shares from the lines and the sale's total: the lines make 400000 and the
         // total is 355000, so 45000 has to be spread over them.
         domain::AssignCartDiscountShares(s.items, s.total);
         // A sale without shares passes too, so without this the case would prove nothing if no
         // share had been written. Inside the lambda a failed ASSERT returns only from the lambda;
         // the loop still goes on to run the check.
         ASSERT_TRUE(domain::HasCartDiscountShares(s.items));
       },
       ""},
      {"another split that makes the discount", [&](auto& s) { share(s, 45000, 0); }, ""},
      {"a line's discount the sale does not carry",
       [](auto& s) {
         // The line agrees with itself, 100000 − 50000 = 50000, but the lines' totals now make
         // 300000 + 50000 = 350000, less than the sale's 355000. A discount on the cart can only
         // lower that sum, so the total cannot be reached.
         s.items[1].discount = Amount(50000);
         s.items[1].total = Amount(50000);
       },
       "el total de la venta ($3.550) supera lo que suman los totales de sus líneas ($3.500)",
       {P::kSale, 0, 0, "total"}},
      {"shares short of the discount",
       [&](auto& s) { share(s, 100, 0); },
       "las partes del descuento de las líneas suman $1 y el descuento sobre las líneas es $450",
       {P::kSale, 0, 0, "discount_total"}},
      {"a share of -10^11",
       [&](auto& s) { share(s, -100'000'000'000, 45000); },
       "la parte del descuento de \"Café\" es negativa (-$1.000.000.000)",
       {P::kLine, 0, 0, "cart_discount_share"}},
      {"a share of 10^17",
       [&](auto& s) { share(s, 0, 100'000'000'000'000'000); },
       "la parte del descuento de \"Agua\" ($1.000.000.000.000.000) supera el total de la línea "
       "($1.000)",
       {P::kLine, 1, 0, "cart_discount_share"}},
      {"lines that miss the subtotal",
       [](auto& s) { s.items.pop_back(); },
       "las líneas suman $3.000 y el subtotal es $4.000",
       {P::kSale, 0, 0, "subtotal"}},
      {"a total the discount does not give",
       [&](auto& s) {
         // The payments are moved along with the total, 300000 + 100000 − 44900 = 355100, so they
         // still match it and the only disagreement left is with 400000 − 45000 = 355000.
         s.total = Amount(355100);
         pay(s, 300000, 100000, 44900);
       },
       "descuentos y total no cuadran: subtotal $4.000 − descuento $450 no es el total $3.551",
       {P::kSale, 0, 0, "total"}},
      {"a negative promotion",
       [](auto& s) { s.promotions[0].discount_amount = Amount(-100); },
       "el descuento de la promoción \"Verano\" es negativo (-$1)",
       {P::kPromotion, 0, 0, "discount_amount"}},
      {"promotions past the discount",
       [](auto& s) { s.promotions.push_back(s.promotions[0]); },
       "las promociones suman $900 y el descuento de la venta es $450",
       {P::kSale, 0, 0, "discount_total"}},
      {"a negative payment",
       [&](auto& s) { pay(s, -100, 355100, 0); },
       "un pago es negativo (-$1)",
       {P::kPayment, 0, 0, "amount"}},
      {"a payment past the ceiling",
       [](auto& s) { s.payments[1].amount = Amount(kMaxSaleTotal.Value() + 100); },
       "un pago ($1.000.000.001) supera el máximo de $1.000.000.000",
       {P::kPayment, 1, 0, "amount"}},
      {"change past the ceiling",
       [](auto& s) { s.payments[1].change_given = Amount(kMax); },
       "el vuelto de un pago ($92.233.720.368.547.758) supera el máximo de $1.000.000.000",
       {P::kPayment, 1, 0, "change_given"}},
      {"negative change",
       [&](auto& s) { pay(s, 300000, 54900, -100); },
       "el vuelto de un pago es negativo (-$1)",
       {P::kPayment, 1, 0, "change_given"}},
      {"change on a debit row",
       [&](auto& s) {
         // The net is still right: 800000 − 500000 + 55000 = 355000. Only the rule that change
         // comes from cash can refuse it, which a check of the sums alone would miss.
         pay(s, 800000, 55000, 0);
         s.payments[0].change_given = Amount(500000);
       },
       "un pago \"Débito\" da $5.000 de vuelto y solo el efectivo da vuelto",
       {P::kPayment, 0, 0, "change_given"}},
      {"change on a method this server does not know",
       [&](auto& s) {
         // The unknown method is accepted in itself, but it is not cash and so may give no change.
         // One peso of change moves from the cash row to it, keeping the net at 355000. The
         // message quotes the stored code, whereas a known method is shown by its Spanish label.
         s.payments[0].method = "gift_card";
         s.payments[0].change_given = Amount(100);
         s.payments[1].change_given = Amount(44900);
       },
       "un pago \"gift_card\" da $1 de vuelto y solo el efectivo da vuelto",
       {P::kPayment, 0, 0, "change_given"}},
      {"$50 of change from $0 of cash beside a debit row",
       [&](auto& s) { pay(s, 360000, 0, 5000); },
       "el vuelto ($50) supera el efectivo recibido ($0)",
       {P::kPayment, 1, 0, "change_given"}},
      {"a payment without its date",
       [](auto& s) { s.payments[1].created_at = Time(); },
       "falta la fecha y hora",
       {P::kPayment, 1, 0, "created_at"}},
      {"payments short of the total",
       [&](auto& s) { pay(s, 300000, 100000, 100000); },
       "los pagos menos el vuelto suman $3.000 y el total es $3.550",
       {P::kSale, 0, 0, "total"}},
      {"payments past the total",
       [&](auto& s) { pay(s, 300000, 100000, 0); },
       "los pagos menos el vuelto suman $4.000 y el total es $3.550",
       {P::kSale, 0, 0, "total"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Sale s = TillSale();
    c.change(s);
    // Each field starts at a value that no refusal in the table expects in that combination, so
    // one left unwritten shows up as a mismatch, and on a pass the marker proves that the place
    // was not touched.
    SalePlace where{P::kPromotion, 99, 99, "untouched"};
    auto st = CheckWrittenSale(s, &where);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
      EXPECT_EQ(where.column, "untouched");
      // The rest reads error(), which exists only on a refusal.
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error);
    EXPECT_EQ(where.part, c.place.part);
    EXPECT_EQ(where.row, c.place.row);
    EXPECT_EQ(where.addon, c.place.addon);
    EXPECT_EQ(where.column, c.place.column);
    // The place is optional. Asking without it must give the same verdict, so the check may not
    // depend on having somewhere to write.
    EXPECT_FALSE(CheckWrittenSale(s)) << "refused without a place asked for too";
  }
}

// Table test of CheckSoldProduct, which applies to a catalogue product the same money ceiling and
// tax rate range that the line check applies to a sold line.
TEST(TillWrites, ProductsAreWhatTheTillCanSell) {
  struct Case {
    std::string name;
    std::function<void(domain::Product&)> change;
    std::string error;  // empty: passes
    std::string column = "";
  };
  const std::vector<Case> cases = {
      {"a product of the console", [](auto&) {}, ""},
      {"free, exempt and at cost 0",
       [](auto& p) {
         // Zero is the inclusive lower end for price, cost and rate alike.
         p.price = p.cost = Amount();
         p.tax_rate = 0;
       },
       ""},
      {"at the ceiling, taxed 100 %",
       [](auto& p) {
         // The inclusive upper ends, all at once: price and cost on the ceiling and the rate at
         // 10.000, which is 100 %.
         p.price = p.cost = kMaxSaleTotal;
         p.tax_rate = kMaxTaxRate;
       },
       ""},
      {"a price of -$1.000", [](auto& p) { p.price = Amount(-100000); },
       "el precio de \"Maní\" es negativo (-$1.000)", "price"},
      {"a price past the ceiling", [](auto& p) { p.price = Amount(kMax); },
       "el precio de \"Maní\" ($92.233.720.368.547.758) supera el máximo de $1.000.000.000",
       "price"},
      {"a negative cost", [](auto& p) { p.cost = Amount(-100); },
       "el costo de \"Maní\" es negativo (-$1)", "cost"},
      {"a rate of -1900", [](auto& p) { p.tax_rate = -1900; },
       "\"Maní\": la tasa de impuesto -1.900 está fuera de rango (de 0 a 10.000, es decir de 0 % a "
       "100 %)",
       "tax_rate"},
      {"a rate of 10^15 with a line break in the name",
       [](auto& p) {
         // The product check quotes the name too, so it needs the same escaping of a line break.
         // The rate supplies the refusal that makes the name appear.
         p.name = "Maní\nfalso";
         p.tax_rate = 1'000'000'000'000'000;
       },
       "\"Maní\\nfalso\": la tasa de impuesto 1.000.000.000.000.000 está fuera de rango (de 0 a "
       "10.000, es decir de 0 % a 100 %)",
       "tax_rate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Product p;
    // The starting product is within all the limits: $1.200, a cost of $600 and 19 %. The first
    // case passes it unchanged, so the refusals that follow come from their edits.
    p.name = "Maní";
    p.price = Amount(120000);
    p.cost = Amount(60000);
    p.tax_rate = 1900;
    c.change(p);
    std::string_view column = "untouched";
    auto st = CheckSoldProduct(p, &column);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
      EXPECT_EQ(column, "untouched");
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error);
    EXPECT_EQ(column, c.column);
  }
}

// A source without a column (an earlier schema) holds its default there: the checks that need
// that figure are skipped, and every other check still refuses what no till writes.
TEST(TillWrites, ChecksThatNeedAFigureTheSourceLacksAreSkipped) {
  using P = SalePart;
  struct Case {
    std::string name;
    // The columns the source does not have, by the part of the sale they belong to. The same
    // column name can exist on several parts, as discount_total's siblings do on lines and
    // promotions, so the part is needed to tell them apart.
    std::vector<std::pair<P, std::string>> unknown;
    std::function<void(domain::Sale&)> change;
    std::string error;  // empty: passes
  };
  // The cases come in two kinds: an edit that passes because the figure it upsets is unknown, and
  // one that is still refused because it breaks a rule that does not need that figure.
  const std::vector<Case> cases = {
      {"no change column: the change read as $0",
       {{P::kPayment, "change_given"}},
       [](auto& s) { s.payments[1].change_given = Amount(); },
       ""},
      {"no change column: a card paid past the total",
       {{P::kPayment, "change_given"}},
       [](auto& s) {
         // With the change at $0 the payments make 400000 against 355000. Since the real change is
         // unknown, that surplus cannot be called wrong, even when both rows are cards.
         s.payments[1].change_given = Amount();
         s.payments[1].method = "credit";
       },
       ""},
      {"no change column: a negative amount is still refused",
       {{P::kPayment, "change_given"}},
       [](auto& s) {
         // The sign of an amount can be judged without the change, so leaving out the balance must
         // not leave out the payment's own range.
         s.payments[1].change_given = Amount();
         s.payments[0].amount = Amount(-100);
       },
       "un pago es negativo (-$1)"},
      {"no change column: a missing date is still refused",
       {{P::kPayment, "change_given"}},
       [](auto& s) {
         // A date is likewise independent of the change, so the skipped column does not excuse a
         // payment without one.
         s.payments[1].change_given = Amount();
         s.payments[1].created_at = Time();
       },
       "falta la fecha y hora"},
      {"the change known: read as $0 it is refused",
       {{P::kLine, "discount"}},
       [](auto& s) { s.payments[1].change_given = Amount(); },
       "los pagos menos el vuelto suman $4.000 y el total es $3.550"},
      {"no line discount column: the line's total is not asked of it",
       {{P::kLine, "discount"}},
       [](auto& s) { s.items[0].total = Amount(250000); },
       ""},
      {"no line discount column: its units still are",
       {{P::kLine, "discount"}},
       [](auto& s) { s.items[0].quantity = 0; },
       "la línea \"Café\" lleva 0 unidades (de 1 a 100.000 por línea)"},
      {"no sale subtotal column: the lines need not make it",
       {{P::kSale, "subtotal"}},
       [](auto& s) { s.subtotal = Amount(); },
       ""},
      {"no add-on quantity column",
       {{P::kAddon, "quantity"}},
       [](auto& s) { s.items[1].addons[0].quantity = -1; },
       ""},
      {"no add-on quantity column: its price is still asked",
       {{P::kAddon, "quantity"}},
       [](auto& s) { s.items[1].addons[0].price = Amount(-100); },
       "el precio del agregado \"Hielo\" de \"Agua\" es negativo (-$1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Sale s = TillSale();
    c.change(s);
    // Built anew for each case so that columns unknown in one do not carry over and loosen the
    // next.
    UnknownFigures unknown;
    for (const auto& [part, column] : c.unknown) unknown.Add(part, column);
    // No place is asked for here; the null stands in its position so that the unknown figures can
    // be passed as the third argument.
    auto st = CheckWrittenSale(s, nullptr, &unknown);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
      // Runs the same sale with nothing marked unknown and expects a refusal. Without this, a
      // harmless edit would pass in both ways and the case would show nothing about skipping.
      EXPECT_FALSE(CheckWrittenSale(s)) << "the same sale is refused when the figure is known";
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error);
  }
}

TEST(TillWrites, FoliosGoFromOneToTenDigits) {
  EXPECT_TRUE(CheckWrittenFolio(1));
  // Below 1 the message prints the number without thousands separators, as std::to_string does.
  // kMin is included because negating it in order to print it would overflow.
  for (int64_t folio : {int64_t{0}, int64_t{-7}, kMin}) {
    auto st = CheckWrittenFolio(folio);
    ASSERT_FALSE(st) << folio;
    EXPECT_EQ(st.error().Message(),
              "folio " + std::to_string(folio) + " inválido (los folios empiezan en 1)");
  }
  // A range ends at ten digits at most: no till hands out a number past it.
  EXPECT_TRUE(CheckWrittenFolio(10'000'000'000));
  for (auto [folio, shown] : {std::pair<int64_t, const char*>{10'000'000'001, "10.000.000.001"},
                              {1'000'000'000'000'000, "1.000.000.000.000.000"}}) {
    auto st = CheckWrittenFolio(folio);
    ASSERT_FALSE(st) << folio;
    EXPECT_EQ(st.error().Message(),
              std::string("folio ") + shown + " inválido (los folios van de 1 a 10.000.000.000)");
  }
}

TEST(TillWrites, DatesAreRealDatesAndTimesInTheFormsTheTillWrites) {
  // Covers a space or a T between date and time, fractions of a second, an offset with or without
  // a zone name, Z, and no zone at all. 2024-02-29 exists only because 2024 is a leap year, and a
  // trailing m=+ reading is tolerated after a full date and time.
  for (const char* stored :
       {"2026-03-01 10:00:00 -0300 -03", "2026-03-01 10:00:00.25 -0300 -03", "2026-03-01 13:00:00",
        "2026-03-01T13:00:00Z", "2026-03-01T10:00:00-03:00", "2024-02-29 10:00:00",
        "2026-03-01 10:00:00.5 -0300 -03 m=+12.000000001"}) {
    EXPECT_TRUE(CheckWrittenTime(stored)) << stored;
  }
  // Blank text counts as missing rather than malformed. 2026-02-30 has the right shape but is no
  // real day, so matching the pattern is not enough. A bare date is refused for lacking a time,
  // also with the m=+ suffix that a full one may carry.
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
    // The stored text itself is checked, not a parsed Time, so that a malformed value can be
    // quoted back in the refusal.
    auto st = CheckWrittenTime(text);
    ASSERT_FALSE(st) << text;
    EXPECT_EQ(st.error().Message(), message);
  }
  // A long text is cut in the message.
  auto st = CheckWrittenTime(std::string(500, 'x'));
  ASSERT_FALSE(st);
  // Of the 500 characters only the first 40 are quoted, with no sign of the cut, and the closing
  // quote and the example still follow.
  EXPECT_EQ(
      st.error().Message(),
      "\"" + std::string(40, 'x') + "\" no es una fecha y hora válida (como 2026-03-01 10:00:00)");
}

}  // namespace
}  // namespace pos::checkout
