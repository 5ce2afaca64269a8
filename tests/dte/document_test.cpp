/*
 * Checks how a stored sale turns into the request for the tax-document service, and how that
 * service's answers are decoded, all in memory with no server involved. Sample sales in hundredths
 * of a peso go through BuildRequest, and the tests then read the fields of the result or the exact
 * bytes that Encode makes of it. The rule behind most cases is that the request states whole
 * pesos, so prices are cut and discounts spread until the lines agree with what was paid. One test
 * compares those figures with the ones computed for the printed receipt, and the last one feeds
 * Decode hostile nesting.
 */
#include "dte/document.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/json.h"
#include "domain/receipt_amounts.h"
#include "dte/codec.h"
#include "dte/sale_samples.h"

namespace pos::dte {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

using testing::Line;

// Fixes the sale's moment late in the evening at UTC-3, so that a date taken from UTC would come
// out a day late and fail the exact comparisons.
domain::Sale SaleOf(std::vector<domain::SaleItem> items) {
  // Inside pos::dte the name testing means the samples' namespace, not GoogleTest's, so this calls
  // the two-argument SaleOf of the samples.
  return testing::SaleOf(std::move(items),
                         Time::FromCivil({2026, 3, 2, 23, 30, 0, 0}, -3 * 3600, "-03"));
}

// No address or token is set, because the requests built from these settings are inspected here
// and not posted.
config::DTEConfig Boleta(bool send = true) {
  config::DTEConfig c;
  c.enabled = true;
  c.send_to_sii = send;
  return c;
}

TEST(DTEDocument, RequestBytesFollowTheServiceFormat) {
  domain::SaleItem coffee = Line("l1", "Café", 2, 150000);
  // The line's own total is 0, since its quantity is 0, yet the request must state a quantity of
  // at least 1. It therefore goes out as 1 × 12 with a discount of 12, which brings it back to
  // nothing.
  domain::SaleItem exempt = Line("l2", "", 0, 1250, 0);  // 12.50 pesos, quantity 0
  exempt.product_id.clear();
  // The blanks around the SKU must be gone in the request, where it stands in for the empty
  // product name.
  exempt.sku = " SKU-9 ";
  domain::Sale sale = SaleOf({coffee, exempt});

  // The date is the sale's own day in its own zone (02:30 UTC the next day).
  EXPECT_EQ(Encode(BuildRequest(sale, Boleta(), DocumentMode::kBoleta)),
            R"({"TipoDTE":39,"FechaEmis":"2026-03-02","FmaPago":1,"Etiqueta":"pos-T1-folio-120",)"
            R"("Items":[{"NmbItem":"Café","Nombre":"Café","QtyItem":2,"PrcItem":1500},)"
            R"({"NmbItem":"SKU-9","Nombre":"SKU-9","QtyItem":1,"PrcItem":12,"DescuentoMonto":12,)"
            R"("Exento":true}],"Send":true})");

  // The non-fiscal document carries the sale's folio and is never sent.
  config::DTEConfig dnf;
  // The settings ask for type 41 and for sending. The type is carried over, but the non-fiscal
  // mode overrides the sending and the request still says false.
  dnf.dnf_enabled = true;
  dnf.send_to_sii = true;
  dnf.tipo_dte = 41;
  // The sale's total needs no change here: the line taken out was worth 0, so the total remains
  // 3000 pesos, equal to 2 × 1500, and no discount appears.
  sale.items = {coffee};
  EXPECT_EQ(Encode(BuildRequest(sale, dnf, DocumentMode::kNonFiscal)),
            R"({"TipoDTE":41,"Folio":120,"FechaEmis":"2026-03-02","FmaPago":1,)"
            R"("Etiqueta":"dnf-T1-folio-120","Items":[{"NmbItem":"Café","Nombre":"Café",)"
            R"("QtyItem":2,"PrcItem":1500}],"Send":false})");

  // No lines: an empty list, not a missing key. A customer without a name: an empty recipient.
  sale.items.clear();
  // The total is reset along with the lines, so that the sale does not claim 3000 pesos that no
  // line accounts for.
  sale.total = money::Amount();
  // An identified customer is enough for the recipient key to appear, even though there is no name
  // to put in it.
  sale.customer_id = "c-7";
  EXPECT_EQ(Encode(BuildRequest(sale, Boleta(false), DocumentMode::kBoleta)),
            R"({"TipoDTE":39,"FechaEmis":"2026-03-02","FmaPago":1,"Etiqueta":"pos-T1-folio-120",)"
            R"("Receptor":{},"Items":[],"Send":false})");
}

TEST(DTEDocument, NamesAndRecipientsAreCutToTheServiceLimits) {
  // "ñ" takes two bytes in UTF-8, at positions 80 and 81 of this name, so a limit counted in bytes
  // separates them.
  domain::SaleItem split = Line("l1", std::string(79, 'a') + "ñandú", 1, 100);
  domain::SaleItem plain = Line("l2", std::string(120, 'b'), 1, 100);
  domain::Sale sale = SaleOf({split, plain});
  sale.customer_name = std::string(130, 'c');
  EmitirRequest r = BuildRequest(sale, Boleta(), DocumentMode::kBoleta);
  ASSERT_EQ(r.items.size(), 2u);
  // The cut at 80 bytes falls inside "ñ": its first byte becomes U+FFFD.
  EXPECT_EQ(r.items[0].nmb_item, std::string(79, 'a') + kReplacement);
  // Both name fields carry the same cut text, so neither of them can exceed the limit on its own.
  EXPECT_EQ(r.items[0].nombre, r.items[0].nmb_item);
  // Plain ASCII has no character to split: 120 bytes become exactly 80 and no replacement is
  // added.
  EXPECT_EQ(r.items[1].nmb_item, std::string(80, 'b'));
  ASSERT_TRUE(r.receptor);
  EXPECT_EQ(r.receptor->razon_social, std::string(100, 'c'));
  EXPECT_NE(Encode(r).find(R"({"RazonSocial":")" + std::string(100, 'c') + R"("})"),
            std::string::npos);
  // The closing quote in the searched text proves that nothing follows the replacement character
  // in the encoded bytes, not even the orphaned second byte of "ñ".
  EXPECT_NE(Encode(r).find(std::string(79, 'a') + kReplacement + "\""), std::string::npos);

  // The sample sale has no customer id either, so with the name gone the recipient is absent
  // altogether, unlike the empty one that a bare id produces.
  sale.customer_name.clear();
  EXPECT_FALSE(BuildRequest(sale, Boleta(), DocumentMode::kBoleta).receptor);
}

// Starts with only the weakest source filled in and adds stronger ones step by step, each of which
// must win over those set before it. The order is product name, SKU, barcode, product id and then
// a fixed word. Values made of blanks count as missing, and the chosen one is trimmed.
TEST(DTEDocument, ItemNameFallsBackInOrder) {
  domain::SaleItem l;
  l.product_name = "  ";
  l.sku = "\t";
  l.barcode = "";
  l.product_id = " p-9 ";
  EXPECT_EQ(ItemName(l), "p-9");
  l.barcode = " 780123 ";
  EXPECT_EQ(ItemName(l), "780123");
  l.sku = "SKU";
  EXPECT_EQ(ItemName(l), "SKU");
  l.product_name = " Helado ";
  EXPECT_EQ(ItemName(l), "Helado");
  EXPECT_EQ(ItemName(domain::SaleItem{}), "Producto");
}

// The lines' whole-peso amounts less their discounts.
int64_t Stated(const EmitirRequest& r) {
  // Widening the quantity before multiplying keeps the product in 64 bits. For 2 × 1200 less 240 a
  // line adds 2160.
  int64_t sum = 0;
  for (const Item& it : r.items) {
    sum += static_cast<int64_t>(it.qty_item) * it.prc_item - it.descuento_monto;
  }
  return sum;
}

// Each case gives the lines, the promotions and the total paid, and expects a whole-peso discount
// for each line. A promotion with a line id lowers that line, while one without an id belongs to
// the whole sale. With lines of 1000 and 1000, 200 off the first and 100 off the sale, the 100 is
// split by the remaining worth, 800 to 1000, giving 44 and 56, so the lines get 244 and 56.
TEST(DTEDocument, DiscountsSpreadSoTheLinesAddUpToWhatWasPaid) {
  struct Case {
    const char* name;
    std::vector<domain::SaleItem> lines;
    std::vector<domain::AppliedPromotion> promotions;
    int64_t total;  // hundredths
    std::vector<int64_t> want;
    // What the lines add up to in whole pesos. It can be below the amount paid: 3 × 333.50 is paid
    // as 1000.50, but the price is cut to 333 and the lines state 999.
    int64_t stated;
  };
  auto promo = [](std::string line_id, int64_t amount) {
    domain::AppliedPromotion p;
    p.sale_item_id = std::move(line_id);
    p.discount_amount = money::Amount(amount);
    return p;
  };
  // Marks a line with the part of the cart discount already assigned to it. Once shares are stored
  // they decide the split, so a line without one keeps its full price.
  auto shared = [](domain::SaleItem line, int64_t share) {
    line.cart_discount_share = money::Amount(share);
    return line;
  };
  // Where pesos do not divide evenly, the discounts still add up exactly: 100 over three equal
  // lines gives 33, 33 and 34, leaving 967, 967 and 966. A line never gives more than it is worth:
  // 1000 off a line of 1 peso takes 1, and the other 500 of the discount falls on the next line.
  const Case cases[] = {
      // A promotion scoped to the drinks: the stored shares leave the snack undiscounted.
      {"stored shares decide the lines' discounts",
       {shared(Line("a", "A", 2, 120000), 24000), shared(Line("b", "B", 1, 80000), 8000),
        Line("c", "C", 1, 150000)},
       {promo("", 32000)},
       438000,
       {240, 80, 0},
       4380},
      {"no discount",
       {Line("a", "A", 2, 150000), Line("b", "B", 1, 50000)},
       {},
       350000,
       {0, 0},
       3500},
      {"sale discount shared by what each line is worth",
       {Line("a", "A", 1, 100000), Line("b", "B", 1, 300000)},
       {promo("", 40000)},
       360000,
       {100, 300},
       3600},
      {"a line promotion stays on its line",
       {Line("a", "A", 1, 100000), Line("b", "B", 1, 100000)},
       {promo("a", 20000), promo("", 10000)},
       170000,
       {244, 56},
       1700},
      {"rounding pesos go to the earliest lines",
       {Line("a", "A", 1, 100000), Line("b", "B", 1, 100000), Line("c", "C", 1, 100000)},
       {},
       290000,
       {33, 33, 34},
       2900},
      {"a free line",
       {Line("a", "A", 1, 100000), Line("b", "B", 1, 50000)},
       {promo("b", 50000)},
       100000,
       {0, 500},
       1000},
      {"the total's hundredths are dropped",
       {Line("a", "A", 1, 100099)},
       {promo("", 99)},
       100000,
       {0},
       1000},
      {"hundredths in the price: paid 999.99, stated 999",
       {Line("a", "A", 1, 99999)},
       {},
       99999,
       {0},
       999},
      {"prices cut to whole pesos state less, never more",
       {Line("a", "A", 3, 33350)},
       {},
       100050,
       {0},
       999},
      {"nothing paid", {Line("a", "A", 1, 100000)}, {promo("", 100000)}, 0, {1000}, 0},
      {"a line discounted beyond its amount states zero",
       {Line("a", "A", 1, 100), Line("b", "B", 1, 100000)},
       {promo("a", 100000)},
       50000,
       {1, 500},
       500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Sale sale = SaleOf(c.lines);
    sale.promotions = c.promotions;
    // Replaces the undiscounted sum that SaleOf computed, because the total paid is what the
    // discounts are worked out from.
    sale.total = money::Amount(c.total);
    EmitirRequest r = BuildRequest(sale, Boleta(), DocumentMode::kBoleta);
    ASSERT_EQ(r.items.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(r.items[i].descuento_monto, c.want[i]) << "line " << i;
      EXPECT_GE(r.items[i].descuento_monto, 0);
      // Keeps a line from stating a negative amount, which matters when its promotion is larger
      // than its price.
      EXPECT_LE(r.items[i].descuento_monto,
                static_cast<int64_t>(r.items[i].qty_item) * r.items[i].prc_item);
    }
    EXPECT_EQ(Stated(r), c.stated);
    EXPECT_LE(Stated(r), c.total / 100);
  }
}

// The receipt of a sale prints the exempt amount, the net and the VAT that its document states:
// the exempt lines' amounts after their discounts, and the taxed lines' total split into its
// net and its 19 %.
TEST(DTEDocument, TheReceiptStatesWhatTheDocumentStates) {
  auto shared = [](domain::SaleItem line, int64_t share) {
    line.cart_discount_share = money::Amount(share);
    return line;
  };
  struct Case {
    const char* name;
    std::vector<domain::SaleItem> lines;
    int64_t discount;  // hundredths
  };
  const Case cases[] = {
      {"a cup with add-ons and a drink",
       {Line("a", "Vaso Mediano", 1, 440000, 0), Line("b", "Coca-Cola 350ml", 1, 120000)},
       0},
      {"two cups, a drink and 10 % off",
       {Line("a", "Vaso Mediano", 2, 440000, 0), Line("b", "Coca-Cola 350ml", 1, 120000)},
       100000},
      {"a promotion on the drinks only",
       {shared(Line("a", "Coca-Cola 350ml", 2, 120000), 24000), Line("b", "Helado", 1, 600000, 0),
        Line("c", "Agua", 1, 99500)},
       24000},
      {"a discount that leaves hundredths",
       {Line("a", "Helado", 3, 99500, 0), Line("b", "Agua", 1, 99500),
        Line("c", "Cono", 1, 3300, 0)},
       33350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Sale sale = SaleOf(c.lines);
    // Apart from the case with stored shares, the lines know nothing of the discount, so both
    // computations have to derive the same split from the totals.
    sale.discount_total = money::Amount(c.discount);
    sale.total = sale.subtotal - money::Amount(c.discount);
    EmitirRequest r = BuildRequest(sale, Boleta(), DocumentMode::kBoleta);
    int64_t exempt = 0, taxed = 0;
    for (const Item& it : r.items) {
      (it.exento ? exempt : taxed) +=
          static_cast<int64_t>(it.qty_item) * it.prc_item - it.descuento_monto;
    }
    // The net is rounded and the VAT is whatever remains, so the two always add up to the taxed
    // amount. In the case of the drinks promotion, 2400 - 240 + 995 is 3155 taxed, which gives a
    // net of 2651 and a VAT of 504.
    const int64_t net = static_cast<int64_t>(std::llround(static_cast<double>(taxed) / 1.19));
    domain::ReceiptAmounts printed = domain::ComputeReceiptAmounts(sale, domain::kDocTypeBoleta);
    EXPECT_TRUE(printed.exempt_lines);
    EXPECT_EQ(printed.exempt, exempt);
    EXPECT_EQ(printed.net, net);
    EXPECT_EQ(printed.vat, taxed - net);
    EXPECT_EQ(printed.total, exempt + taxed);
  }
}

TEST(DTEDocument, ModeSettingsAndPrices) {
  domain::Sale sale = SaleOf({Line("a", "A", 1, 1250)});
  config::DTEConfig cfg = Boleta(false);
  // A type of 0 counts as not configured and falls back to 39.
  cfg.tipo_dte = 0;
  EmitirRequest r = BuildRequest(sale, cfg, DocumentMode::kBoleta);
  EXPECT_EQ(r.tipo_dte, 39);
  // A boleta leaves the folio at 0, and the encoded request then has no such key. The sale's own
  // folio shows only in the label.
  EXPECT_EQ(r.folio, 0);
  EXPECT_EQ(r.etiqueta, "pos-T1-folio-120");
  EXPECT_FALSE(r.send);
  EXPECT_EQ(r.fma_pago, 1);
  EXPECT_EQ(r.items[0].prc_item, 12);
  EXPECT_FALSE(r.items[0].exento);
}

// The service's answers nested a hundred thousand levels deep are refused, not walked.
TEST(DTEDecode, DeeplyNestedAnswersAreRefused) {
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  // The first body is well formed, so only its depth can be the reason to refuse it. The second is
  // never closed, so the error must be the depth limit and not the syntax error waiting at its
  // end.
  const std::string bodies[] = {
      R"({"folio":1,"x":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"ok":true})",
      R"({"x":)" + objects,
  };
  for (const std::string& body : bodies) {
    EmitirResponse emitted;
    PingResponse ping;
    // Both decoders get each body, as the limit has to hold for every kind of answer and not just
    // for emissions.
    for (const Status& st : {Decode(body, emitted), Decode(body, ping)}) {
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().Is(json::ErrTooDeep())) << st.error().Message();
    }
  }
}

}  // namespace
}  // namespace pos::dte
