// The receipt document: how sale lines and add-ons become document lines, the discount, the
// header defaults and texts, consolidated folio ranges, and the exact JSON posted.
#include "erp/receipt.h"

#include <gtest/gtest.h>

#include "erp/samples.h"

namespace pos::sapsales {
namespace {

using erp_test::Addon;
using erp_test::Line;

// An empty answer means that the add-on is not an ERP item. The blanks around ERP-SALSA are
// deliberate: the expected lines carry the code without them, so the builder has to trim what a
// resolver returns.
SKUResolver Codes() {
  return [](const std::string& id) -> std::string {
    if (id == "addon-salsa") return "  ERP-SALSA ";
    if (id == "addon-barra") return "ERP-BARRA";
    return "";
  };
}

// The discount code matters most here: a sale line whose item code is DESC counts as a discount
// and not as a product.
config::SAPSalesConfig Settings() {
  config::SAPSalesConfig c;
  c.series = {121};
  c.warehouse_code = "B01";
  c.costing_code = "CC1";
  c.discount_item_code = "DESC";
  return c;
}

TEST(ReceiptTest, AddonsAreTakenOutOfTheMainLineOnlyWhenTheyAreErpItems) {
  struct Case {
    const char* name;
    std::vector<domain::SaleItemAddon> addons;
    bool resolver;
    // (item code, quantity, unit price, total) of each line.
    std::vector<std::tuple<std::string, double, double, double>> want;
  };
  // Each case starts from 2 units at 3000, or 6000. What add-on lines take is subtracted and the
  // rest is spread over the units: 6000 - 1000 = 5000, or 2500 each. The base bars take 1600 and
  // leave 4400, or 2200 each. Add-ons worth 8000 would leave -2000, so the main line stops at 0
  // but is still sent.
  const std::vector<Case> cases = {
      {"priced add-on with its own quantity",
       {Addon("addon-salsa", " Salsa ", 500, 2)},
       true,
       {{"HEL-1", 2, 2500, 5000}, {"ERP-SALSA", 2, 500, 1000}}},
      {"add-on without quantity takes the line's",
       {Addon("addon-salsa", "Salsa", 500, 0)},
       true,
       {{"HEL-1", 2, 2500, 5000}, {"ERP-SALSA", 2, 500, 1000}}},
      {"base bars: half a bar per unit, the line's total at the unit price",
       {Addon("addon-barra", "Barra", 800, 0, 4)},
       true,
       {{"HEL-1", 2, 2200, 4400}, {"ERP-BARRA", 2, 800, 1600}}},
      {"unknown add-on stays inside the main line",
       {Addon("addon-otro", "Otro", 500, 2)},
       true,
       {{"HEL-1", 2, 3000, 6000}}},
      {"no resolver", {Addon("addon-salsa", "Salsa", 500, 2)}, false, {{"HEL-1", 2, 3000, 6000}}},
      {"free add-on without bars and the marker never become lines",
       {Addon("addon-salsa", "Salsa", 0, 2), Addon(" base-bars ", "Base", 700, 1, 2)},
       true,
       {{"HEL-1", 2, 3000, 6000}}},
      {"add-ons worth more than the line leave it at 0",
       {Addon("addon-salsa", "Salsa", 4000, 2)},
       true,
       {{"HEL-1", 2, 0, 0}, {"ERP-SALSA", 2, 4000, 8000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = Line("HEL-1", " Helado ", 2, 3000);
    item.addons = c.addons;
    InvoicePreview p;
    ASSERT_TRUE(BuildInvoicePreview(erp_test::Sale("s1", 7, {item}), 121,
                                    c.resolver ? Codes() : SKUResolver(), Settings(), p));
    // A wrong count must end the test here, since the loop below indexes both lists by the
    // expected size.
    ASSERT_EQ(p.lines.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(p.lines[i].item_code, std::get<0>(c.want[i]));
      EXPECT_DOUBLE_EQ(p.lines[i].quantity, std::get<1>(c.want[i]));
      EXPECT_DOUBLE_EQ(p.lines[i].price_after_vat, std::get<2>(c.want[i]));
      EXPECT_DOUBLE_EQ(p.lines[i].line_total, std::get<3>(c.want[i]));
      EXPECT_EQ(p.lines[i].tax_code, "IVA");
      EXPECT_EQ(p.lines[i].warehouse_code, "B01");
    }
    EXPECT_EQ(p.lines[0].product_name, "Helado");
  }
}

TEST(ReceiptTest, SalesWithNothingToSendYieldNoDocument) {
  auto zero = Line("HEL-1", "Helado", 0, 3000);
  auto nameless = Line("", "Sin código", 1, 3000);
  // The product id is the last fallback for the item code, so it has to be blank too before the
  // line has no code at all.
  nameless.product_id = "  ";
  // This line has the discount's item code, so the sale holds a discount but no product to apply
  // it to.
  auto discount = Line("DESC", "Descuento", 1, 500);
  for (const auto& items :
       std::vector<std::vector<domain::SaleItem>>{{}, {zero}, {nameless}, {discount}}) {
    InvoiceDocument doc;
    EXPECT_FALSE(BuildInvoice(erp_test::Sale("s1", 1, items), 121, Codes(), Settings(), doc));
    EXPECT_TRUE(doc.lines.empty());
  }
}

TEST(ReceiptTest, ItemCodeFallsBackFromSkuToBarcodeToProduct) {
  // The fields are filled from the weakest to the strongest, so each step shows the new one
  // winning over those already set. Blanks and tabs are trimmed from all three.
  domain::SaleItem it;
  it.product_id = " p-9 ";
  EXPECT_EQ(ItemCode(it), "p-9");
  it.barcode = " 780 ";
  EXPECT_EQ(ItemCode(it), "780");
  it.sku = "\tSKU-1";
  EXPECT_EQ(ItemCode(it), "SKU-1");
}

TEST(ReceiptTest, DiscountsBecomeAPercentCappedAt100AndSignedDiscountPricesCount) {
  auto sale = erp_test::Sale("s1", 1, {Line("HEL-1", "Helado", 2, 5000)});
  InvoicePreview p;
  // A null resolver is allowed; add-ons then stay inside their main line.
  ASSERT_TRUE(BuildInvoicePreview(sale, 121, nullptr, Settings(), p));
  EXPECT_EQ(p.discount_percent, 0);
  InvoiceDocument doc;
  ASSERT_TRUE(BuildInvoice(sale, 121, nullptr, Settings(), doc));
  // A discount of 0 is left out of the JSON altogether, not written as 0.
  EXPECT_EQ(EncodeInvoice(doc).find("DiscountPercent"), std::string::npos);

  // A discount line stored negative counts by its size, plus the sale's own discount.
  sale.items.push_back(Line("DESC", " Descuento ", 1, -1000));
  sale.discount_total = erp_test::Pesos(500);
  ASSERT_TRUE(BuildInvoicePreview(sale, 121, nullptr, Settings(), p));
  ASSERT_EQ(p.discount_lines.size(), 1u);
  EXPECT_DOUBLE_EQ(p.discount_lines[0].price_after_vat, 1000);
  EXPECT_EQ(p.discount_lines[0].product_name, "Descuento");
  EXPECT_DOUBLE_EQ(p.subtotal, 10000);
  // The line counts as 1000 and the sale's own discount adds 500. Of a subtotal of 10000, those
  // 1500 are 15 percent.
  EXPECT_DOUBLE_EQ(p.discount_amount, 1500);
  EXPECT_DOUBLE_EQ(p.discount_percent, 15);
  EXPECT_DOUBLE_EQ(p.net_total, 8500);
  // The discount line is kept apart from the product lines, so it lowers the total once, through
  // the percent.
  EXPECT_EQ(p.lines.size(), 1u);

  // Now 1000 + 50000 is set against 10000, which would be 510 percent without the cap.
  sale.discount_total = erp_test::Pesos(50000);
  ASSERT_TRUE(BuildInvoicePreview(sale, 121, nullptr, Settings(), p));
  EXPECT_DOUBLE_EQ(p.discount_percent, 100);
}

TEST(ReceiptTest, HeaderDefaultsAndTexts) {
  auto sale = erp_test::Sale("s1", 507, {Line("HEL-1", "Helado", 1, 1000)});
  config::SAPSalesConfig cfg = Settings();
  // A value of blanks counts as missing, just like an empty one, and gets the default.
  cfg.card_code = "  ";
  cfg.tax_code = "";
  cfg.indicator = " ";
  InvoicePreview p;
  ASSERT_TRUE(BuildInvoicePreview(sale, 122, nullptr, cfg, p));
  EXPECT_EQ(p.card_code, "C99999999-9");
  EXPECT_EQ(p.lines[0].tax_code, "IVA");
  EXPECT_EQ(p.indicator, "39");
  EXPECT_EQ(p.bpl_id, 1);
  // The series comes from the argument, not from the settings, which list 121.
  EXPECT_EQ(p.series, 122);
  EXPECT_EQ(p.comments, "FolioInterno: 507");
  // Without a configured reference, the sale's folio takes its place.
  EXPECT_EQ(p.num_at_card, "507");
  EXPECT_EQ(p.doc_date, "2026-03-02");

  cfg.card_code = " C76 ";
  cfg.comments = "  Local centro ";
  cfg.num_at_card = " REF-1 ";
  cfg.bpl_id = 3;
  ASSERT_TRUE(BuildInvoicePreview(sale, 122, nullptr, cfg, p));
  EXPECT_EQ(p.card_code, " C76 ");  // stored values are sent as they are
  // Unlike the card code, the configured comment and reference are trimmed. The folio is added
  // after the comment, so a configured text does not hide it.
  EXPECT_EQ(p.comments, "Local centro | FolioInterno: 507");
  EXPECT_EQ(p.num_at_card, "REF-1");
  EXPECT_EQ(p.bpl_id, 3);
  EXPECT_DOUBLE_EQ(WithDefaults(cfg).vat_rate, 1.19);
}

TEST(ReceiptTest, TheDocumentIsWrittenWithSortedKeysAndShortNumbers) {
  auto item = Line("HEL-1", "Helado", 2, 3000);
  item.addons = {Addon("addon-salsa", "Salsa", 500, 2)};
  auto half = Line("CAF-2", "Café", 3, 1000);
  // Amount counts hundredths of a peso, so this price checks that a fraction is written as 999.5
  // while whole amounts get no decimals.
  half.unit_price = money::Amount(99950);  // 999.5 pesos
  auto sale = erp_test::Sale("s1", 12, {item, half, Line("DESC", "Descuento", 1, 1000)});
  InvoiceDocument doc;
  ASSERT_TRUE(BuildInvoice(sale, 121, Codes(), Settings(), doc));
  // The percent is 1000 of 8998.5, the sum of 5000, 1000 and 2998.5, and is written unrounded. The
  // add-on's line follows its main line, ahead of the next sale line.
  EXPECT_EQ(
      EncodeInvoice(doc),
      R"({"BPL_IDAssignedToInvoice":1,"CardCode":"C99999999-9","Comments":"FolioInterno: 12",)"
      R"("DiscountPercent":11.112963271656387,"DocCurrency":"CLP","DocDate":"2026-03-02",)"
      R"("DocDueDate":"2026-03-02","DocumentLines":[)"
      R"({"CostingCode":"CC1","ItemCode":"HEL-1","PriceAfterVAT":2500,"Quantity":2,"TaxCode":"IVA","WarehouseCode":"B01"},)"
      R"({"CostingCode":"CC1","ItemCode":"ERP-SALSA","PriceAfterVAT":500,"Quantity":2,"TaxCode":"IVA","WarehouseCode":"B01"},)"
      R"({"CostingCode":"CC1","ItemCode":"CAF-2","PriceAfterVAT":999.5,"Quantity":3,"TaxCode":"IVA","WarehouseCode":"B01"}],)"
      R"("DocumentSubType":"bod_Bill","Indicator":"39","NumAtCard":"12","Series":121,)"
      R"("TaxDate":"2026-03-02"})");
}

TEST(ReceiptTest, ConsolidatedReceiptsSpanTheIncludedFolios) {
  auto a = erp_test::Sale("a", 15, {Line("HEL-1", "Helado", 1, 1000)});
  auto b = erp_test::Sale("b", 12, {Line("HEL-1", "Helado", 2, 1000)});
  b.discount_total = erp_test::Pesos(300);
  // This sale has the lowest folio, 11, but no lines. It is skipped, so the range has to start at
  // 12.
  auto empty = erp_test::Sale("e", 11, {});
  auto c = erp_test::Sale("c", 14, {Line("CAF-2", "Café", 1, 500)});
  // This sale is dated the 5th, later than the others, and the document's date and reference
  // follow it.
  c.created_at = erp_test::SaleTime(5);

  InvoiceDocument doc;
  ConsolidatedInvoicePreview p;
  ASSERT_TRUE(
      BuildConsolidatedInvoice({&a, nullptr, &b, &empty, &c}, 121, nullptr, Settings(), doc, p));
  EXPECT_EQ(p.folio_from, 12);
  EXPECT_EQ(p.folio_to, 15);
  EXPECT_EQ(p.sale_count, 3);
  EXPECT_EQ(p.skipped_sales, 1);
  // The null leaves no entry, while the empty sale keeps one marked as not included. That is why
  // it sits at index 2.
  ASSERT_EQ(p.sales.size(), 4u);
  EXPECT_FALSE(p.sales[2].included);
  EXPECT_EQ(p.sales[2].sale_id, "e");
  EXPECT_EQ(p.sales[1].lines, 1);
  EXPECT_DOUBLE_EQ(p.sales[1].discount, 300);
  EXPECT_EQ(p.lines.size(), 3u);  // equal item codes are not merged
  // The lines add up to 1000 + 2000 + 500. Sale b's discount of 300 is not taken off here but goes
  // into the document's percent.
  EXPECT_DOUBLE_EQ(p.subtotal, 3500);
  EXPECT_EQ(p.comments, "Boleta consolidada · 3 ventas · folios 12-15");
  EXPECT_EQ(p.doc_date, "2026-03-05");
  EXPECT_EQ(p.num_at_card, "CONSOL-2026-03-05");
  EXPECT_EQ(doc.lines.size(), 3u);
  EXPECT_GT(doc.discount_percent, 0);

  config::SAPSalesConfig cfg = Settings();
  cfg.comments = " Cierre ";
  // A single folio is written alone, not as "15-15". The preview is reused from the call above, so
  // old values must not survive in it.
  ASSERT_TRUE(BuildConsolidatedInvoicePreview({&a}, 121, nullptr, cfg, p));
  EXPECT_EQ(p.comments, "Cierre | Boleta consolidada · 1 ventas · folios 15");
  EXPECT_FALSE(BuildConsolidatedInvoice({&empty, nullptr}, 121, nullptr, cfg, doc, p));
  // Even when no document results, the preview is filled in, so a caller can still see how many
  // sales were skipped.
  EXPECT_EQ(p.skipped_sales, 1);
}

}  // namespace
}  // namespace pos::sapsales
