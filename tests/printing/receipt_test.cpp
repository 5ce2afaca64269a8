// The receipt as the printer gets it: golden texts on 48, 42 and 32 columns, the example rows,
// totals, payments, the non-fiscal footer, the web copy address and the sending rules.
#include <gtest/gtest.h>

#include <sstream>

#include "printing/escpos_commands.h"
#include "printing/receipt_fixtures.h"
#include "printing/text_fit.h"

namespace pos::printing {
namespace {

using namespace test_support;

// Gives the document alone: the cut command is added when a receipt is printed, not by the layout.
std::string Layout(const config::Config& cfg, const ReceiptData& d) {
  return FormatReceiptFor(&cfg, d);
}

// The sale behind the three full golden receipts. Its lines add up to 5900 + 7000 + 1200 = 14100
// pesos; less the discount of 1410 that leaves 12690, which splits into 10664 net (12690 / 1.19,
// rounded) and 2026 tax. Changing a price here means working out all three goldens again.
domain::Sale FullSale() {
  domain::Sale sale;
  sale.id = "v-0001";
  sale.folio_number = 1234;
  sale.created_at = SaleTime();
  // The two sauces are folded into the line's unit price, as a sale stores them.
  domain::SaleItem cono = Line("Cono Doble (prueba)", 1, 5900);
  // The last argument counts half bars, so 3 prints as "1.5 barras base". The sauce costs 2 × 500
  // = 1000 pesos, which the layout takes out of the cone's 5900 to show $4.900 on its own row.
  cono.addons = {Addon("base-bars", "Barras base", 0, 1, 3),
                 Addon("salsa", "Salsa de chocolate amargo", 500, 2)};
  domain::SaleItem copa = Line("Copa de helado artesanal con frutas de la estación", 2, 3500);
  // The 2 half bars belong to the whole line of two cups, so each cup gets one: "0.5 barras
  // Chispas c/u".
  copa.addons = {Addon("chispas", "Chispas", 0, 1, 2)};
  // With its "> " mark the note takes 35 columns: it fits on 42 and wraps on 32.
  copa.notes = "sin crema, con mucha fruta picada";
  domain::SaleItem agua = Line("Agua", 1, 1200);
  sale.items = {cono, copa, agua};
  sale.subtotal = Pesos(14100);
  sale.discount_total = Pesos(1410);
  sale.total = Pesos(1);  // never printed: the totals come from subtotal and discount
  return sale;
}

// The payments cover the discounted total exactly: 1000 + 6000 + 10000 handed over, less 4310
// change, is 12690. They also exercise three row shapes: a method printed as "Otro", one followed
// by a reference row, and cash followed by its change.
std::vector<domain::Payment> ThreePayments() {
  return {Pay("transfer", 1000), Pay("debit", 6000, "AUT 123456"), Pay("cash", 10000, "", 4310)};
}

// The only line has rate 0, so the full 11900 pesos stay free of tax. Under document type 41 the
// golden shows that amount as NETO with an IVA of $0, and no EXENTO row.
domain::Sale ExemptSale() {
  domain::Sale sale;
  sale.id = "v-0002";
  sale.folio_number = 77;
  sale.created_at = SaleTime();
  sale.items = {Line("Helado 1 litro", 1, 11900, 0)};
  sale.subtotal = sale.total = Pesos(11900);
  return sale;
}

// One taxed and one exempt line under a single subtotal. Only the 11900 is split, into 10000 net
// and 1900 tax; the 5000 goes to the EXENTO row, and the three rows add up to 16900.
domain::Sale MixedSale() {
  domain::Sale sale;
  sale.id = "v-0003";
  sale.folio_number = 78;
  sale.created_at = SaleTime();
  sale.items = {Line("Helado 1 litro", 1, 11900), Line("Libro de recetas", 1, 5000, 0)};
  sale.subtotal = sale.total = Pesos(16900);
  return sale;
}

// Besides the exempt document type, this sets a terminal name of 27 characters, which still fits
// beside its label on 48 columns, and a host that must be printed as localhost.
config::Config ExemptConfig() {
  config::Config cfg = ShopConfig(80);
  cfg.dte.tipo_dte = 41;
  cfg.terminal.name = "Caja del segundo piso norte";
  cfg.server.host = "0.0.0.0";
  return cfg;
}

config::Config MixedConfig() {
  config::Config cfg = ShopConfig(76);
  cfg.server.host = "";
  cfg.dte.sii_office = "S.I.I. - Puerto Montt";
  cfg.printing.thank_you_message = "  Vuelva pronto  ";
  return cfg;
}

// Golden receipts: each line ends in "|" so that the blanks the layout leaves at the end of a
// row stay visible. On 32 columns the product cell is 9 wide: a longer name goes across the
// paper and its figures on the line below, in the header's cells. The cone's sauces are inside
// its unit price, so its own row carries $4.900 and the sauces' row $1.000.
constexpr const char* kFull48 = R"(
               Heladería del Sur|
                  76.123.456-7|
               Av. Costanera 1234|
|
             Local 5, Puerto Montt|
------------------------------------------------|
               BOLETA ELECTRONICA|
                S.I.I. - Centro|
Nro Boleta:                                 1234|
Fecha:                          16/03/2026 09:05|
Terminal:                                 Caja 1|
------------------------------------------------|
Producto                 Cant   Precio     Total|
Cono Doble (prueba)         1   $4.900    $4.900|
+ 1.5 barras base|
  + Salsa de chocolate      2     $500    $1.000|
    amargo                                      |
Copa de helado artesanal    2   $3.500    $7.000|
con frutas de la estación                       |
+ 0.5 barras Chispas c/u|
> sin crema, con mucha fruta picada|
Agua                        1   $1.200    $1.200|
------------------------------------------------|
                          Subtotal:      $14.100|
                         Descuento:      -$1.410|
                              NETO:      $10.664|
                               IVA:       $2.026|
                             TOTAL:      $12.690|
------------------------------------------------|
Otro                                      $1.000|
Débito                                    $6.000|
Ref:                                  AUT 123456|
Efectivo                                 $10.000|
                            Vuelto:       $4.310|
------------------------------------------------|
Copia Web:|
http://127.0.0.1:8080/pos/receipt/v-0001|
            ¡Gracias por su compra!|
|
|
|
)";

// The figures keep their widths on each paper and the product cell gives way: 25 columns on 48, 19
// here. "Cono Doble (prueba)" is exactly 19 long and stays on one row. The sauce is indented by 4,
// which leaves 15 columns, so even "chocolate amargo" (16) has to be split.
constexpr const char* kFull42 = R"(
            Heladería del Sur|
               76.123.456-7|
            Av. Costanera 1234|
|
          Local 5, Puerto Montt|
------------------------------------------|
            BOLETA ELECTRONICA|
             S.I.I. - Centro|
Nro Boleta:                           1234|
Fecha:                    16/03/2026 09:05|
Terminal:                           Caja 1|
------------------------------------------|
Producto           Cant   Precio     Total|
Cono Doble (prueba)   1   $4.900    $4.900|
+ 1.5 barras base|
  + Salsa de          2     $500    $1.000|
    chocolate                             |
    amargo                                |
Copa de helado        2   $3.500    $7.000|
artesanal con                             |
frutas de la                              |
estación                                  |
+ 0.5 barras Chispas c/u|
> sin crema, con mucha fruta picada|
Agua                  1   $1.200    $1.200|
------------------------------------------|
                    Subtotal:      $14.100|
                   Descuento:      -$1.410|
                        NETO:      $10.664|
                         IVA:       $2.026|
                       TOTAL:      $12.690|
------------------------------------------|
Otro                                $1.000|
Débito                              $6.000|
Ref:                            AUT 123456|
Efectivo                           $10.000|
                      Vuelto:       $4.310|
------------------------------------------|
Copia Web:|
http://127.0.0.1:8080/pos/receipt/v-0001|
         ¡Gracias por su compra!|
|
|
|
)";

// The web address has 40 characters and does not fit, so it is broken after the last slash that
// does, at "/pos/". The note's second line is indented by 4.
constexpr const char* kFull32 = R"(
       Heladería del Sur|
          76.123.456-7|
       Av. Costanera 1234|
|
     Local 5, Puerto Montt|
--------------------------------|
       BOLETA ELECTRONICA|
        S.I.I. - Centro|
Nro Boleta:                 1234|
Fecha:          16/03/2026 09:05|
Terminal:                 Caja 1|
--------------------------------|
Producto Cant   Precio     Total|
Cono Doble (prueba)|
            1   $4.900    $4.900|
+ 1.5 barras base|
  + Salsa de chocolate amargo|
            2     $500    $1.000|
Copa de helado artesanal con|
frutas de la estación|
            2   $3.500    $7.000|
+ 0.5 barras Chispas c/u|
> sin crema, con mucha fruta|
    picada|
Agua        1   $1.200    $1.200|
--------------------------------|
          Subtotal:      $14.100|
         Descuento:      -$1.410|
              NETO:      $10.664|
               IVA:       $2.026|
             TOTAL:      $12.690|
--------------------------------|
Otro                      $1.000|
Débito                    $6.000|
Ref:                  AUT 123456|
Efectivo                 $10.000|
            Vuelto:       $4.310|
--------------------------------|
Copia Web:|
http://127.0.0.1:8080/pos/|
receipt/v-0001|
    ¡Gracias por su compra!|
|
|
|
)";

// Without a discount the Subtotal and Descuento rows are missing, and the totals block starts at
// NETO.
constexpr const char* kExempt48 = R"(
               Heladería del Sur|
                  76.123.456-7|
               Av. Costanera 1234|
|
             Local 5, Puerto Montt|
------------------------------------------------|
          BOLETA NO AFECTA ELECTRONICA|
                S.I.I. - Centro|
Nro Boleta:                                   77|
Fecha:                          16/03/2026 09:05|
Terminal:            Caja del segundo piso norte|
------------------------------------------------|
Producto                 Cant   Precio     Total|
Helado 1 litro              1  $11.900   $11.900|
------------------------------------------------|
                              NETO:      $11.900|
                               IVA:           $0|
                             TOTAL:      $11.900|
------------------------------------------------|
Efectivo                                 $20.000|
                            Vuelto:       $8.100|
------------------------------------------------|
Copia Web:|
http://localhost:8080/pos/receipt/v-0002|
            ¡Gracias por su compra!|
|
|
|
)";

constexpr const char* kMixed42 = R"(
            Heladería del Sur|
               76.123.456-7|
            Av. Costanera 1234|
|
          Local 5, Puerto Montt|
------------------------------------------|
            BOLETA ELECTRONICA|
          S.I.I. - Puerto Montt|
Nro Boleta:                             78|
Fecha:                    16/03/2026 09:05|
Terminal:                           Caja 1|
------------------------------------------|
Producto           Cant   Precio     Total|
Helado 1 litro        1  $11.900   $11.900|
Libro de recetas      1   $5.000    $5.000|
------------------------------------------|
                        NETO:      $10.000|
                      EXENTO:       $5.000|
                         IVA:       $1.900|
                       TOTAL:      $16.900|
------------------------------------------|
Crédito                            $16.900|
Ref:                                  1234|
------------------------------------------|
Copia Web:|
http://127.0.0.1:8080/pos/receipt/v-0003|
              Vuelva pronto|
|
|
|
)";

// The same sale and payments go through each paper width, so the amounts must agree in the three
// goldens and only the wrapping and the padding may differ.
TEST(ReceiptGolden, FullReceiptWithDiscountAddOnsAndSeveralPaymentsOnEachPaper) {
  domain::Sale sale = FullSale();
  const std::pair<int64_t, const char*> cases[] = {{80, kFull48}, {76, kFull42}, {58, kFull32}};
  for (const auto& [mm, golden] : cases) {
    SCOPED_TRACE(mm);
    config::Config cfg = ShopConfig(mm);
    EXPECT_EQ(Layout(cfg, Receipt(cfg, sale, ThreePayments())), Golden(golden));
  }
}

// The customer hands over 20000 and gets 8100 back, which leaves the 11900 of the sale.
TEST(ReceiptGolden, ExemptReceiptHasNoVAT) {
  domain::Sale sale = ExemptSale();
  config::Config cfg = ExemptConfig();
  EXPECT_EQ(Layout(cfg, Receipt(cfg, sale, {Pay("cash", 20000, "", 8100)})), Golden(kExempt48));
}

TEST(ReceiptGolden, MixedSaleTaxesOnlyItsTaxedLines) {
  domain::Sale sale = MixedSale();
  config::Config cfg = MixedConfig();
  EXPECT_EQ(Layout(cfg, Receipt(cfg, sale, {Pay("credit", 16900, "1234")})), Golden(kMixed42));
}

// The lines of `doc`.
std::vector<std::string> Lines(const std::string& doc) {
  // A line feed at the end of the document adds no empty last entry, while blank lines inside it
  // are kept as empty strings.
  std::vector<std::string> out;
  std::istringstream in(doc);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Compares whole lines, blanks included, so a match also proves the column each figure stands in.
// A figure shifted by one blank is not found.
bool HasLine(const std::string& doc, const std::string& line) {
  for (const auto& l : Lines(doc)) {
    if (l == line) return true;
  }
  return false;
}

// n must not be negative: the cast would turn it into a huge size and the string constructor would
// throw.
std::string Blanks(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}

// Spells the rows out cell by cell: 25 for the product, 3 for the quantity, 8 for the price and 9
// for the total, with a blank between them, make 48. The heading "Cant" is one wider than its cell
// and takes a column from the product's.
TEST(Receipt, TheExampleRowsOn48Columns) {
  domain::Sale sale;
  domain::SaleItem cono = Line("Cono Doble (prueba)", 1, 4900);
  // The add-on's quantity of 3 does not multiply the bars: 3 half bars still print as 1.5.
  cono.addons = {Addon("base-bars", "Barras base", 0, 3, 3)};
  sale.items = {cono};
  // Deliberately not the sum of the lines, which is 4900. The totals follow the subtotal: 12600 /
  // 1.19 gives 10588 net, and the remaining 2012 is tax.
  sale.subtotal = Pesos(12600);
  config::Config cfg = ShopConfig(80);
  std::string doc = Layout(cfg, Receipt(cfg, sale, {}));
  EXPECT_TRUE(HasLine(
      doc, "Producto" + Blanks(16) + " Cant " + Blanks(2) + "Precio " + Blanks(4) + "Total"))
      << doc;
  EXPECT_TRUE(HasLine(doc, "Cono Doble (prueba)" + Blanks(6) + " " + Blanks(2) + "1 " + Blanks(2) +
                               "$4.900 " + Blanks(3) + "$4.900"))
      << doc;
  EXPECT_TRUE(HasLine(doc, "+ 1.5 barras base")) << doc;
  EXPECT_TRUE(HasLine(doc, Blanks(29) + "TOTAL: " + Blanks(5) + "$12.600")) << doc;
  EXPECT_TRUE(HasLine(doc, Blanks(30) + "NETO: " + Blanks(5) + "$10.588")) << doc;
  EXPECT_TRUE(HasLine(doc, Blanks(31) + "IVA: " + Blanks(6) + "$2.012")) << doc;
}

// A payment row of $0 (an earlier version stored them) paid nothing: the receipt leaves it out.
TEST(Receipt, LeavesOutAPaymentOfNothing) {
  domain::Sale sale;
  sale.items = {Line("Cono Doble (prueba)", 1, 4900)};
  sale.subtotal = Pesos(4900);
  config::Config cfg = ShopConfig(80);
  std::string doc = Layout(cfg, Receipt(cfg, sale, {Pay("debit", 4900), Pay("cash", 0)}));
  // Looks for the plain ASCII end of "Débito", so the match does not depend on how the accented
  // letter is encoded.
  EXPECT_NE(doc.find("bito"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("Efectivo"), std::string::npos) << doc;
}

// Each case stores an unrelated total of 123456 pesos, so a layout that read it would miss the
// expected rows. In the first case 10000 less 1000 leaves 9000 pesos, split into 7563 and 1437.
// With one peso the net part, 0.84, rounds up to $1 and nothing is left for tax. 99 hundredths are
// cut to $0, not rounded to $1.
TEST(Receipt, TotalsComeFromSubtotalAndDiscountNotTheStoredTotal) {
  struct Case {
    const char* name;
    int64_t subtotal, discount;  // hundredths
    std::string neto, iva, total;
    bool discount_rows;
  };
  const Case cases[] = {
      {"discount", 1000000, 100000, "$7.563", "$1.437", "$9.000", true},
      {"one peso", 100, 0, "$1", "$0", "$1", false},
      {"below one peso", 99, 0, "$0", "$0", "$0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Sale sale;
    sale.items = {Line("Helado", 1, c.subtotal / 100)};
    sale.subtotal = money::Amount(c.subtotal);
    sale.discount_total = money::Amount(c.discount);
    sale.total = Pesos(123456);
    config::Config cfg = ShopConfig(58);
    std::string doc = Layout(cfg, Receipt(cfg, sale, {}));
    // On 32 columns the totals rows have a label cell of 19, a blank and an amount cell of 12.
    EXPECT_TRUE(HasLine(doc, PadLeft("NETO:", 19) + " " + PadLeft(c.neto, 12))) << doc;
    EXPECT_TRUE(HasLine(doc, PadLeft("IVA:", 19) + " " + PadLeft(c.iva, 12))) << doc;
    EXPECT_TRUE(HasLine(doc, PadLeft("TOTAL:", 19) + " " + PadLeft(c.total, 12))) << doc;
    // The two rows come and go together: without a discount a subtotal would only repeat the
    // total.
    EXPECT_EQ(doc.find("Subtotal:") != std::string::npos, c.discount_rows);
    EXPECT_EQ(doc.find("Descuento:") != std::string::npos, c.discount_rows);
  }
}

TEST(Receipt, PaperWidthsTitlesAndThankYou) {
  // The widths sit on both sides of each limit: 80 mm and up gives 48 columns, 72 to 79 gives 42,
  // and 71 falls to 32.
  const std::pair<int64_t, int> widths[] = {{112, 48}, {80, 48}, {79, 42}, {76, 42},
                                            {72, 42},  {71, 32}, {58, 32}};
  for (const auto& [mm, cols] : widths) {
    config::Config cfg = ShopConfig(mm);
    EXPECT_EQ(PaperColumnsFor(&cfg), cols) << mm;
  }
  EXPECT_EQ(PaperColumnsFor(nullptr), 48);
  // Type 33 stands for the types without a title of their own, which get the general one.
  const std::pair<int64_t, const char*> titles[] = {{39, "BOLETA ELECTRONICA"},
                                                    {41, "BOLETA NO AFECTA ELECTRONICA"},
                                                    {33, "DOCUMENTO ELECTRONICO"}};
  for (const auto& [type, title] : titles) {
    config::Config cfg = ShopConfig(80);
    cfg.dte.tipo_dte = type;
    EXPECT_EQ(DocumentTitleFor(&cfg), title);
  }
  EXPECT_EQ(DocumentTitleFor(nullptr), "BOLETA ELECTRONICA");
  config::Config cfg = ShopConfig(80);
  cfg.branch.name = "  ";
  // A branch name of blanks counts as missing, so the whole office line is empty rather than a
  // bare "S.I.I. - ".
  EXPECT_EQ(SIIOfficeFor(&cfg), "");
  EXPECT_EQ(ThankYouMessageFor(nullptr), "¡Gracias por su compra!");
}

// The id "v 1/2" holds a blank and a slash, and both must be escaped so that it stays a single
// path segment. Port 0 falls back to 3500. A host that already has a scheme is taken as the full
// base address: its trailing slashes go and the port is not added.
TEST(Receipt, WebCopyAddress) {
  struct Case {
    std::string host;
    int64_t port;
    std::string want;
  };
  const Case cases[] = {
      {"127.0.0.1", 8080, "http://127.0.0.1:8080/pos/receipt/v 1%2F2"},
      {"", 8080, "http://127.0.0.1:8080/pos/receipt/v 1%2F2"},
      // Every interface is not an address a customer can open: the banner's choice applies.
      {" 0.0.0.0 ", 8080, "http://localhost:8080/pos/receipt/v 1%2F2"},
      {"caja.local", 0, "http://caja.local:3500/pos/receipt/v 1%2F2"},
      {"https://tienda.example.cl//", 8080, "https://tienda.example.cl/pos/receipt/v 1%2F2"},
  };
  for (const Case& c : cases) {
    config::Config cfg = ShopConfig(80);
    cfg.server.host = c.host;
    cfg.server.port = c.port;
    std::string want = c.want;
    // The table writes the blank plainly and it is escaped here, which turns "v 1%2F2" into
    // "v%201%2F2". Each expected text must contain "v 1", or replace throws.
    want.replace(want.find("v 1"), 3, "v%201");
    EXPECT_EQ(ReceiptURLFor(&cfg, "v 1/2"), want) << c.host;
  }
  config::Config cfg = ShopConfig(80);
  // Without an id or a configuration the address is empty, and the receipt then leaves out the
  // whole web copy block, heading included.
  EXPECT_EQ(ReceiptURLFor(&cfg, ""), "");
  EXPECT_EQ(ReceiptURLFor(nullptr, "v-1"), "");

  domain::Sale no_id = ExemptSale();
  no_id.id.clear();
  EXPECT_EQ(Layout(cfg, Receipt(cfg, no_id, {})).find("Copia Web"), std::string::npos);
}

// Goes through the footer in three steps: picture with resolution number and date, picture alone
// when the number is 0, and picture with the number but no date. The same configuration object is
// changed between the steps, so their order matters.
TEST(Receipt, NonFiscalFooterSitsBetweenSeparatorsWithoutWebCopy) {
  domain::Sale sale = ExemptSale();
  config::Config cfg = ShopConfig(80);
  cfg.dte.dnf_enabled = true;
  cfg.dte.res_nro = 123;
  cfg.dte.res_fecha = " 2024-01-15 ";
  std::string doc = Layout(cfg, Receipt(cfg, sale, {Pay("cash", 11900)}));
  // The expected picture comes from the same function the layout relies on, so this test proves
  // where the block stands, not what its dots are.
  auto image = DnfPDF417ESCPosFor(&cfg);
  ASSERT_TRUE(image);
  const std::string sep = std::string(48, '-') + "\n";
  // No line feed is needed between picture and text: the block ends with its own line feed and a
  // return to left alignment, so the blanks added by Center count from the left margin. The date
  // is expected without its outer blanks.
  const std::string footer = sep + *image + Center("RES. EX. SII N° 123 DEL 2024-01-15", 48) +
                             "\n" + Center("VERIFIQUE DOCUMENTO: www.sii.cl", 48) + "\n" + sep;
  EXPECT_NE(doc.find("Efectivo"), std::string::npos);
  EXPECT_NE(doc.find(footer), std::string::npos);
  EXPECT_EQ(doc.find("Copia Web"), std::string::npos);
  // The first of the four line feeds ends the message; the other three are the empty lines that
  // close each receipt.
  EXPECT_TRUE(doc.ends_with(sep + Center("¡Gracias por su compra!", 48) + "\n\n\n\n"));

  cfg.dte.res_nro = 0;  // the picture alone
  doc = Layout(cfg, Receipt(cfg, sale, {}));
  EXPECT_NE(doc.find(sep + *image + sep), std::string::npos);
  EXPECT_EQ(doc.find("RES. EX."), std::string::npos);

  cfg.dte.res_nro = 123;
  cfg.dte.res_fecha = "";
  doc = Layout(cfg, Receipt(cfg, sale, {}));
  EXPECT_NE(doc.find(*image + Center("RES. EX. SII N° 123", 48) + "\n"), std::string::npos);
}

TEST(PrintReceipt, OneJobWithTheCutToTheReceiptsPrinter) {
  domain::Sale sale = FullSale();
  config::Config cfg = ShopConfig(80);
  std::ostringstream out;
  // The printer gets a function, not a configuration. The lambda captures cfg by reference and
  // copies it at each call, so cfg must live as long as the printer is used.
  Printer printer([&] { return std::make_shared<const config::Config>(cfg); },
                  std::make_shared<StdoutRawPrinter>(out));
  ReceiptData data = Receipt(cfg, sale, ThreePayments());
  ASSERT_TRUE(printer.PrintReceipt(data));
  // The stream backend writes a line with the printer's name before the job. The cut follows the
  // text in the same job, so nothing can be printed between them.
  EXPECT_EQ(out.str(), "[printer:Caja-Termica]\n" + Golden(kFull48) + kCut);
}

// Changes cfg between jobs and relies on the printer asking for the configuration again each time.
// The receipt data is built once; only the printing and document settings change, and those are
// read from the configuration.
TEST(PrintReceipt, PrinterChoiceCutCommandAndFailures) {
  domain::Sale sale = ExemptSale();
  config::Config cfg = ShopConfig(80);
  auto backend = std::make_shared<RecordingBackend>();
  Printer printer([&] { return std::make_shared<const config::Config>(cfg); }, backend);
  ReceiptData data = Receipt(cfg, sale, {});

  cfg.printing.dnf_printer = "Fiscal";
  ASSERT_TRUE(printer.PrintReceipt(data));  // neither documents kind is on: the receipt printer
  // Either kind of electronic document sends the job to dnf_printer: first with dte.enabled alone,
  // then with dnf_enabled alone.
  cfg.dte.enabled = true;
  ASSERT_TRUE(printer.PrintReceipt(data));
  cfg.dte.enabled = false;
  cfg.dte.dnf_enabled = true;
  ASSERT_TRUE(printer.PrintReceipt(data));
  // With no separate printer named, the job goes back to the receipt printer even though
  // dnf_enabled is still on.
  cfg.printing.dnf_printer = "";
  ASSERT_TRUE(printer.PrintReceipt(data));
  // Stops the test if a job is missing, since the indexing below would otherwise read past the end
  // of the vector.
  ASSERT_EQ(backend->jobs.size(), 4u);
  EXPECT_EQ(backend->jobs[0].first, "Caja-Termica");
  EXPECT_EQ(backend->jobs[1].first, "Fiscal");
  EXPECT_EQ(backend->jobs[2].first, "Fiscal");
  EXPECT_EQ(backend->jobs[3].first, "Caja-Termica");

  // A cut command that is not hex prints without the cut; a blank one takes the default.
  cfg.dte.dnf_enabled = false;
  cfg.printing.paper_cut_cmd = "1D-56";
  ASSERT_TRUE(printer.PrintReceipt(data));
  // FormatReceipt returns the text without a cut, so equality shows that nothing was appended. The
  // bad command does not make the print fail.
  EXPECT_EQ(backend->jobs.back().second, printer.FormatReceipt(data));
  cfg.printing.paper_cut_cmd = " ";
  ASSERT_TRUE(printer.PrintReceipt(data));
  EXPECT_EQ(backend->jobs.back().second, printer.FormatReceipt(data) + kCut);
  // The 0x prefix is accepted in either case, and the bytes replace the default cut.
  cfg.printing.paper_cut_cmd = "0x1b 0X69";
  ASSERT_TRUE(printer.PrintReceipt(data));
  EXPECT_EQ(backend->jobs.back().second, printer.FormatReceipt(data) + "\x1b\x69");

  backend->fail = true;
  // The backend's error must reach the caller with its text unchanged.
  auto failed = printer.PrintReceipt(data);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "lp: impresión en \"x\" falló: estado de salida 1");
}

// Both printers share one backend, so a single check at the end covers the two ways of sending
// nothing: printing switched off, and no configuration at all. Both report success, so a sale does
// not fail for want of a printer.
TEST(PrintReceipt, DisabledOrUnconfiguredSendsNothingAndSucceeds) {
  domain::Sale sale = ExemptSale();
  config::Config cfg = ShopConfig(80);
  cfg.printing.enabled = false;
  auto backend = std::make_shared<RecordingBackend>();
  Printer disabled([&] { return std::make_shared<const config::Config>(cfg); }, backend);
  EXPECT_TRUE(disabled.PrintReceipt(Receipt(cfg, sale, {})));
  Printer unconfigured([] { return std::shared_ptr<const config::Config>(); }, backend);
  EXPECT_TRUE(unconfigured.PrintReceipt(Receipt(cfg, sale, {})));
  EXPECT_TRUE(backend->jobs.empty());
  // Without configuration the layout still works, on 48 columns and without a web copy.
  std::string doc = unconfigured.FormatReceipt(Receipt(cfg, sale, {}));
  // The shop's name still appears because the receipt data carries its own copy of the company
  // details.
  EXPECT_TRUE(doc.starts_with(Center("Heladería del Sur", 48) + "\n"));
  EXPECT_EQ(doc.find("Copia Web"), std::string::npos);
}

// Blanks and 0x prefixes are dropped before the digits are paired, so the three spellings give the
// same five bytes. The expected strings state their length because one of the bytes is zero.
TEST(HexCommands, Parsing) {
  EXPECT_EQ(*ParseHexCmd("1B 70 00 19 FA"), std::string("\x1b\x70\x00\x19\xfa", 5));
  EXPECT_EQ(*ParseHexCmd("1b700019fa"), std::string("\x1b\x70\x00\x19\xfa", 5));
  EXPECT_EQ(*ParseHexCmd("0x1B 0x70 0x00 0x19 0xFA"), std::string("\x1b\x70\x00\x19\xfa", 5));
  // A blank command is not an error but an empty result; choosing the default cut is left to the
  // printing code.
  EXPECT_EQ(*ParseHexCmd("   "), "");
  auto odd = ParseHexCmd("1D 56 4");
  ASSERT_FALSE(odd);
  // The message quotes the sequence with its blanks already removed: "1D 56 4" is reported as the
  // five digits "1D564".
  EXPECT_EQ(odd.error().Message(), "longitud impar en secuencia hex: \"1D564\"");
  // Eight characters, an even number, so the length is fine and the dash itself is what gets
  // reported.
  auto dash = ParseHexCmd("1D-56-42");
  ASSERT_FALSE(dash);
  EXPECT_EQ(dash.error().Message(), "encoding/hex: invalid byte: U+002D '-'");
}

}  // namespace
}  // namespace pos::printing
