// The printed closing report of a shift.
#include <gtest/gtest.h>

#include <memory>

#include "printing/printer.h"
#include "printing/receipt_fixtures.h"
#include "printing/text_fit.h"

namespace pos::printing {
namespace {

using namespace test_support;

// No backend is needed because only the formatted text is asked for. The lambda holds cfg by
// reference, so cfg has to outlive printer. The paper width sets the columns: 80 mm gives 48, 72
// gives 42 and 58 gives 32.
std::string Layout(int64_t paper_mm, const ShiftReportData& d) {
  config::Config cfg = ShopConfig(paper_mm);
  Printer printer([&cfg] { return std::make_shared<const config::Config>(cfg); }, nullptr);
  return printer.FormatShiftReport(d);
}

// These figures feed the golden at each width and the print job test, so a value changed here has
// to change in kShift48, kShift42 and kShift32 together.
ShiftReportData ClosingReport() {
  config::Config cfg = ShopConfig(80);
  ShiftReportData d;
  d.Company = cfg.company;
  d.Branch = cfg.branch;
  d.Terminal = cfg.terminal;
  // Trimmed and put in capitals before it is centred.
  d.Title = " Cierre Diario Z ";
  d.CashierName = "Ana Pérez";
  d.OpenedAt = Time::FromCivil({2026, 3, 16, 9, 0, 0, 0}, -3 * 3600, "-03");
  // The 59 seconds are dropped, not rounded: the paper says 18:30.
  d.ClosedAt = Time::FromCivil({2026, 3, 16, 18, 30, 59, 0}, -3 * 3600, "-03");
  d.FirstFolio = 101;
  d.LastFolio = 115;
  d.TicketCount = 15;
  d.TicketAvg = Pesos(4420);
  d.TotalSales = Pesos(66300);
  d.OpeningCash = Pesos(20000);
  // Opening cash plus the second cash figure below, 20000 + 12600 = 32600. The declared 30200 then
  // leaves 30200 - 32600 = -2400, printed with the sign first, as -$2.400.
  d.ExpectedCash = Pesos(32600);
  d.ClosingCash = Pesos(30200);
  d.Difference = Pesos(-2400);
  // The second amount prints beside the payment's name and the first after "Declarado" on the row
  // below; the two differ for cash, so a swap would show. The percentage keeps one decimal, 12.345
  // giving 12.3%.
  d.Payments = {{"Efectivo", Pesos(15000), Pesos(12600), 100.0},
                {"Tarjeta de Débito", Pesos(53700), Pesos(53700), 12.345}};
  d.References = {"TBK-000123", "TBK-000124"};
  // With its "2. 3x " the second label is 38 columns wide and needs 38 + 1 + 6 = 45 with its
  // total, so they share a line on 48 columns but not on 42. The first needs 26 + 1 + 7 = 34 and
  // gives way only on 32.
  d.TopProducts = {{"Cono Doble (prueba)", 12, Pesos(58800)},
                   {"Helado Simple (prueba) con salsa", 3, Pesos(7500)}};
  d.Notes = "Faltaron monedas de cien pesos; se pidió cambio al banco.";
  return d;
}

// The bar at the end of each line makes trailing blanks visible; the formatted text has no bars,
// so Golden has to take them out. Centred lines are padded in front only: the 17 columns of the
// shop name get (48 - 17) / 2 = 15 blanks.
constexpr const char* kShift48 = R"(
               Heladería del Sur|
                  76.123.456-7|
                     Centro|
             Local 5, Puerto Montt|
------------------------------------------------|
                CIERRE DIARIO Z|
------------------------------------------------|
Apertura:                       16/03/2026 09:00|
Cierre:                         16/03/2026 18:30|
Terminal:                                 Caja 1|
Cajero:                                Ana Pérez|
Boleta inicial:                              101|
Boleta final:                                115|
Cant. boletas:                                15|
Ticket promedio:                          $4.420|
------------------------------------------------|
                            Ventas:      $66.300|
                    Fondo apertura:      $20.000|
                 Efectivo esperado:      $32.600|
                Efectivo declarado:      $30.200|
                        Diferencia:      -$2.400|
------------------------------------------------|
           DETALLE POR FORMA DE PAGO|
Efectivo                                 $12.600|
  Declarado $15.000                       100.0%|
Tarjeta de Débito                        $53.700|
  Declarado $53.700                        12.3%|
------------------------------------------------|
             CODIGOS DE REFERENCIA|
TBK-000123|
TBK-000124|
------------------------------------------------|
                 TOP PRODUCTOS|
1. 12x Cono Doble (prueba)               $58.800|
2. 3x Helado Simple (prueba) con salsa    $7.500|
------------------------------------------------|
                     NOTAS|
Faltaron monedas de cien pesos; se pidió cambio|
  al banco.|
------------------------------------------------|
             Generado por QueltPOS|
|
|
|
)";

// The note breaks one word earlier than on 48 columns: up to "pidió" it is 40 wide, and "cambio"
// would make it 47.
constexpr const char* kShift42 = R"(
            Heladería del Sur|
               76.123.456-7|
                  Centro|
          Local 5, Puerto Montt|
------------------------------------------|
             CIERRE DIARIO Z|
------------------------------------------|
Apertura:                 16/03/2026 09:00|
Cierre:                   16/03/2026 18:30|
Terminal:                           Caja 1|
Cajero:                          Ana Pérez|
Boleta inicial:                        101|
Boleta final:                          115|
Cant. boletas:                          15|
Ticket promedio:                    $4.420|
------------------------------------------|
                      Ventas:      $66.300|
              Fondo apertura:      $20.000|
           Efectivo esperado:      $32.600|
          Efectivo declarado:      $30.200|
                  Diferencia:      -$2.400|
------------------------------------------|
        DETALLE POR FORMA DE PAGO|
Efectivo                           $12.600|
  Declarado $15.000                 100.0%|
Tarjeta de Débito                  $53.700|
  Declarado $53.700                  12.3%|
------------------------------------------|
          CODIGOS DE REFERENCIA|
TBK-000123|
TBK-000124|
------------------------------------------|
              TOP PRODUCTOS|
1. 12x Cono Doble (prueba)         $58.800|
2. 3x Helado Simple (prueba) con salsa|
                                    $7.500|
------------------------------------------|
                  NOTAS|
Faltaron monedas de cien pesos; se pidió|
  cambio al banco.|
------------------------------------------|
          Generado por QueltPOS|
|
|
|
)";

// The label cell of an amount row is 32 - 1 - 12 = 19 columns here, which "Efectivo declarado:"
// fills exactly, so that row starts at the margin. The second product's label is wider than the
// paper by itself and wraps after "con", at column 32.
constexpr const char* kShift32 = R"(
       Heladería del Sur|
          76.123.456-7|
             Centro|
     Local 5, Puerto Montt|
--------------------------------|
        CIERRE DIARIO Z|
--------------------------------|
Apertura:       16/03/2026 09:00|
Cierre:         16/03/2026 18:30|
Terminal:                 Caja 1|
Cajero:                Ana Pérez|
Boleta inicial:              101|
Boleta final:                115|
Cant. boletas:                15|
Ticket promedio:          $4.420|
--------------------------------|
            Ventas:      $66.300|
    Fondo apertura:      $20.000|
 Efectivo esperado:      $32.600|
Efectivo declarado:      $30.200|
        Diferencia:      -$2.400|
--------------------------------|
   DETALLE POR FORMA DE PAGO|
Efectivo                 $12.600|
  Declarado $15.000       100.0%|
Tarjeta de Débito        $53.700|
  Declarado $53.700        12.3%|
--------------------------------|
     CODIGOS DE REFERENCIA|
TBK-000123|
TBK-000124|
--------------------------------|
         TOP PRODUCTOS|
1. 12x Cono Doble (prueba)|
                         $58.800|
2. 3x Helado Simple (prueba) con|
salsa|
                          $7.500|
--------------------------------|
             NOTAS|
Faltaron monedas de cien pesos;|
  se pidió cambio al banco.|
--------------------------------|
     Generado por QueltPOS|
|
|
|
)";

TEST(ShiftReportGolden, ThreeWidths) {
  ShiftReportData d = ClosingReport();
  EXPECT_EQ(Layout(80, d), Golden(kShift48));
  EXPECT_EQ(Layout(72, d), Golden(kShift42));
  // Nothing is cut on any width: on 32 columns a label wider than its cell of 13 takes what its
  // figure leaves of the line, and a top product that leaves no room puts its total on a line
  // of its own.
  EXPECT_EQ(Layout(58, d), Golden(kShift32));
}

TEST(ShiftReport, OptionalSectionsAndTitle) {
  ShiftReportData d = ClosingReport();
  // Blanks alone count as no title, and the default heading takes over.
  d.Title = "  ";
  d.References.clear();
  d.TopProducts.clear();
  d.Notes = " \n ";
  // Without company and branch the header writes no lines, not even empty ones, so the document
  // opens with the separator.
  d.Company = {};
  d.Branch = {};
  std::string doc = Layout(80, d);
  const std::string sep = std::string(48, '-') + "\n";
  EXPECT_TRUE(doc.starts_with(sep + Center("CIERRE DE JORNADA", 48) + "\n" + sep));
  // A single separator between the last payment row and the footer shows that each dropped section
  // took its own separator and heading with it. The first of the four line feeds ends the footer;
  // the others are blank lines.
  EXPECT_TRUE(doc.ends_with("12.3%\n" + sep + Center("Generado por QueltPOS", 48) + "\n\n\n\n"));
}

TEST(PrintShiftReport, OneJobWithTheCutToTheReceiptsPrinter) {
  config::Config cfg = ShopConfig(80);
  cfg.printing.dnf_printer = "Fiscal";
  cfg.dte.dnf_enabled = true;
  // Shared with the printer, so the test can still read the jobs and switch on the failure once
  // the printer is built.
  auto backend = std::make_shared<RecordingBackend>();
  Printer printer([&cfg] { return std::make_shared<const config::Config>(cfg); }, backend);
  ASSERT_TRUE(printer.PrintShiftReport(ClosingReport()));
  ASSERT_EQ(backend->jobs.size(), 1u);
  EXPECT_EQ(backend->jobs[0].first, "Fiscal");
  // FormatShiftReport gives the text without the cut, so PrintShiftReport has to add it, and in
  // the same job.
  EXPECT_EQ(backend->jobs[0].second, Golden(kShift48) + kCut);

  backend->fail = true;
  auto failed = printer.PrintShiftReport(ClosingReport());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "lp: impresión en \"x\" falló: estado de salida 1");
}

}  // namespace
}  // namespace pos::printing
