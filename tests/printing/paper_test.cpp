// Every printed document read back as a person reads the paper, on 58, 76 and 80 mm and in the
// printer's own character table: every line within the paper's columns, every figure of the
// sale or the shift there whole, and the lines table of a receipt adding up to its TOTAL.
#include <gtest/gtest.h>

#include <memory>

#include "printing/paper_checks.h"
#include "printing/printer.h"
#include "printing/receipt_fixtures.h"

namespace pos::printing {
namespace {

using namespace test_support;
using paper::AmountColumnSum;
using paper::AmountOf;
using paper::JobText;
using paper::Lines;
using paper::LinesPastTheEdge;
using paper::ShowsWhole;

constexpr int64_t kPapers[] = {58, 76, 80};
// An accented letter such as "ú" takes two bytes in utf-8 and one in cp858, so a width measured in
// bytes could pass in one table and fail in the other.
constexpr const char* kEncodings[] = {"utf-8", "cp858"};

// The thresholds give 58 mm 32 columns, 76 mm 42 and 80 mm 48. The checks below take this as the
// widest line allowed, so it has to agree with the width the printer lays out for.
int Columns(int64_t mm) {
  return mm >= 80 ? 48 : (mm >= 72 ? 42 : 32);
}

// The job the printer gets for `print`, read back.
template <class Print>
std::vector<std::string> Printed(const config::Config& cfg, Print print) {
  auto backend = std::make_shared<RecordingBackend>();
  // The callback holds `cfg` by reference and copies it when called. That works because `printer`
  // is local and gone before `Printed` returns.
  Printer printer([&cfg] { return std::make_shared<const config::Config>(cfg); }, backend);
  EXPECT_TRUE(print(printer));
  // Without this check, `jobs[0]` below would read past the end of an empty vector. A gtest ASSERT
  // can't be used in a function that returns a value, so the failure is recorded by hand and the
  // caller goes on with no lines.
  if (backend->jobs.size() != 1) {
    ADD_FAILURE() << "jobs: " << backend->jobs.size();
    return {};
  }
  // The bytes come back as text, which lets the tests search for "Azúcar Flor" in the same way
  // under both tables.
  return Lines(JobText(backend->jobs[0].second));
}

// The newline after each line keeps a search from matching words that wrapped onto two lines. That
// is why the tests look for one word of a long name, such as "escalera", when the name may break.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A counter's cup: Vaso Mediano with a base of cream and two paid add-ons, folded into its
// unit price as the sale stores it ($3.500 + $500 + $400), beside a Coca-Cola. The add-ons'
// counts are the whole line's, as the sale stores them: a bar of cream a cup.
domain::Sale CupSale(int64_t cups) {
  domain::Sale sale;
  sale.id = "v-cup";
  sale.folio_number = 41;
  sale.created_at = SaleTime();
  // The closing 0 makes the cup exempt from tax: the expected EXENTO is 4400 a cup, while the
  // Coca-Cola, left at the default, is taxed.
  domain::SaleItem cup = Line("Vaso Mediano", cups, 4400, 0);
  // Counts grow with `cups`, so dividing them by the cups gives the same "+ 1 barra Crema" for one
  // cup and for two.
  cup.addons = {Addon("base-crema", "Crema", 0, cups, 2 * cups),
                Addon("manjar", "Manjar", 500, cups), Addon("azucar", "Azúcar Flor", 400, cups)};
  sale.items = {cup, Line("Coca-Cola 350ml", 1, 1200)};
  sale.subtotal = sale.total = Pesos(4400 * cups + 1200);
  return sale;
}

TEST(Paper, ACupWithAddOnsAddsUpToItsTotalOnEveryPaper) {
  struct Case {
    int64_t cups;
    int64_t total, exempt, vat, net;
    std::vector<std::string> figures;  // the cup's own row and its add-ons' amounts
  };
  // For two cups the column reads 7000 + 1000 + 800 for the cup and 1200 for the Coca-Cola, 10000
  // in all. The tax is the same in both cases because it comes from the 1200 alone: 1008 net plus
  // 192.
  const Case cases[] = {
      {1, 5600, 4400, 192, 1008, {"$3.500", "$500", "$400"}},
      {2, 10000, 8800, 192, 1008, {"$7.000", "$1.000", "$800"}},
  };
  for (const Case& c : cases) {
    for (int64_t mm : kPapers) {
      for (const char* encoding : kEncodings) {
        SCOPED_TRACE(std::to_string(c.cups) + " cups, " + std::to_string(mm) + " mm, " + encoding);
        config::Config cfg = ShopConfig(mm);
        cfg.printing.encoding = encoding;
        const domain::Sale sale = CupSale(c.cups);
        const auto lines = Printed(cfg, [&](const Printer& p) {
          return p.PrintReceipt(Receipt(cfg, sale, {Pay("cash", 20000, "", 20000 - c.total)}));
        });
        const std::string paper = Joined(lines);
        EXPECT_EQ(LinesPastTheEdge(lines, Columns(mm)), "") << paper;
        // Add-ons counted twice would show here: a cup's row left at $4.400 beside its $500 and
        // $400 would bring the one-cup sum to 6500 instead of 5600.
        EXPECT_EQ(AmountColumnSum(lines), c.total) << paper;
        EXPECT_EQ(AmountOf(lines, "TOTAL:"), c.total) << paper;
        EXPECT_EQ(AmountOf(lines, "EXENTO:"), c.exempt) << paper;
        EXPECT_EQ(AmountOf(lines, "IVA:"), c.vat) << paper;
        EXPECT_EQ(AmountOf(lines, "NETO:"), c.net) << paper;
        for (const auto& figure : c.figures) EXPECT_TRUE(ShowsWhole(lines, figure)) << figure;
        // What each add-on costs is still on the paper, in its own row.
        EXPECT_NE(paper.find("+ Azúcar Flor"), std::string::npos) << paper;
        EXPECT_NE(paper.find("+ 1 barra Crema"), std::string::npos) << paper;
      }
    }
  }
}

// A sale with every kind of line a counter sells, a non-fiscal footer whose resolution is wider
// than 58 mm paper, and payments with a reference and change.
domain::Sale BusySale() {
  domain::Sale sale;
  sale.id = "v-busy";
  sale.folio_number = 987654;
  sale.created_at = SaleTime();
  domain::SaleItem cake = Line("Torta Grande", 250, 4990);
  domain::SaleItem cone = Line("Cono Doble (prueba)", 3, 5900);
  // Six sauces over three cones are two a cone, $1.000 of the $5.900 price. The cone's own row is
  // therefore $4.900 each and $14.700 for three, with $3.000 of sauce below, making the 17700 in
  // the subtotal.
  cone.addons = {Addon("base-bars", "Barras base", 0, 3, 9),
                 Addon("salsa", "Salsa de chocolate amargo con almendras", 500, 6)};
  cone.notes = "sin crema, con mucha fruta picada y dos cucharas";
  domain::SaleItem cheese = Line("Queso Mantecoso", 1, 3147);
  // 0.350 kg at $8.990 is 3146.5, rounded to the line's 3147.
  cheese.notes = "Peso: 0.350 kg @ $8.990/kg";
  // At 56 characters the name is wider than the widest paper, so it has to wrap on all three,
  // beside a seven-digit amount.
  domain::SaleItem book =
      Line("Libro de recetas de helados artesanales del sur de Chile", 1, 1000000, 0);
  sale.items = {cake, cone, cheese, book};
  // The lines come to 2268347, and the discount of 2268 leaves 2266079. The test's payments match
  // it: 1000000 by debit plus 1300000 in cash, less 33921 of change.
  sale.subtotal = Pesos(1247500 + 17700 + 3147 + 1000000);
  sale.discount_total = Pesos(2268);
  sale.total = sale.subtotal - sale.discount_total;
  return sale;
}

TEST(Paper, EveryFigureOfABusyReceiptIsWholeAndEveryLineFits) {
  const domain::Sale sale = BusySale();
  const std::vector<domain::Payment> payments = {
      Pay("debit", 1000000, "AUT-1234567890-1234567890-1234567890"),
      Pay("cash", 1300000, "", 33921)};
  for (int64_t mm : kPapers) {
    for (const char* encoding : kEncodings) {
      SCOPED_TRACE(std::to_string(mm) + " mm, " + encoding);
      config::Config cfg = ShopConfig(mm);
      cfg.printing.encoding = encoding;
      cfg.terminal.name = "Caja del segundo piso norte, junto a la escalera";
      cfg.company.address_line_2 = "Camino a Chinquihue kilómetro 12, parcela 345, Puerto Montt";
      cfg.dte.dnf_enabled = true;
      cfg.dte.res_nro = 80;
      cfg.dte.res_fecha = "22-08-2014";
      const auto lines = Printed(
          cfg, [&](const Printer& p) { return p.PrintReceipt(Receipt(cfg, sale, payments)); });
      const std::string paper = Joined(lines);
      EXPECT_EQ(LinesPastTheEdge(lines, Columns(mm)), "") << paper;
      for (const char* figure : {"250", "$4.990", "$1.247.500", "$4.900", "$14.700", "$500",
                                 "$3.000", "$3.147", "$1.000.000", "$2.268.347", "-$2.268",
                                 "$2.266.079", "$1.300.000", "$33.921", "987654", "12,", "345,"}) {
        EXPECT_TRUE(ShowsWhole(lines, figure)) << figure << "\n" << paper;
      }
      // The column adds up to the amount before the discount, which is printed apart as -$2.268.
      EXPECT_EQ(AmountColumnSum(lines), 2268347) << paper;
      // Just the sum of the three parts is compared, so the discount and the rounding must leave
      // no peso over, however they are shared out.
      EXPECT_EQ(AmountOf(lines, "NETO:") + AmountOf(lines, "EXENTO:") + AmountOf(lines, "IVA:"),
                AmountOf(lines, "TOTAL:"))
          << paper;
      // The reference is 36 characters, too long for the 32 columns of 58 mm paper, so only its
      // beginning is sought on one line.
      EXPECT_NE(paper.find("AUT-1234567890"), std::string::npos) << paper;
      EXPECT_NE(paper.find("22-08-2014"), std::string::npos) << paper;
      EXPECT_NE(paper.find("escalera"), std::string::npos) << paper;
      EXPECT_NE(paper.find("$8.990/kg"), std::string::npos) << paper;
    }
  }
}

TEST(Paper, KitchenOrderAndVoucherFitEveryPaper) {
  CommandaData order;
  // Too large for 32 bits, so an order number narrowed on its way to the paper would print other
  // digits.
  order.order_number = 9876543210;
  order.terminal = "Caja del segundo piso norte, junto a la escalera";
  order.created_at = SaleTime();
  domain::SaleItem cone = Line("Copa de helado artesanal con frutas de la estación", 12, 3500);
  cone.addons = {Addon("salsa", "Salsa de chocolate amargo con almendras tostadas", 500, 24)};
  cone.notes = "sin crema, con mucha fruta picada y dos cucharas por favor";
  order.items = {cone};
  order.notes = "Mesa 5, la del fondo junto a la ventana que da al muelle";
  VoucherData voucher;
  voucher.title = "COMPROBANTE DE VENTA CON TARJETA DE DEBITO";
  // The authorization's 34 digits have no space to break at and are wider than 58 mm paper, so the
  // number itself must be split there.
  voucher.lines = {"TOTAL          $1.247.500", "AUTORIZACION 1234567890123456789012345678901234"};
  for (int64_t mm : kPapers) {
    SCOPED_TRACE(mm);
    config::Config cfg = ShopConfig(mm);
    const auto kitchen = Printed(cfg, [&](const Printer& p) { return p.PrintComanda(order); });
    EXPECT_EQ(LinesPastTheEdge(kitchen, Columns(mm)), "") << Joined(kitchen);
    // 24 sauces over 12 cups read as two a cup.
    for (const char* figure : {"9876543210", "12x", "2x"}) {
      EXPECT_TRUE(ShowsWhole(kitchen, figure)) << figure << "\n" << Joined(kitchen);
    }
    EXPECT_NE(Joined(kitchen).find("escalera"), std::string::npos) << Joined(kitchen);
    const auto card = Printed(cfg, [&](const Printer& p) { return p.PrintVoucher(voucher); });
    EXPECT_EQ(LinesPastTheEdge(card, Columns(mm)), "") << Joined(card);
    EXPECT_TRUE(ShowsWhole(card, "$1.247.500")) << Joined(card);
    // DEBITO ends a title of 42 characters, so finding it at 32 columns shows that the title
    // wrapped instead of losing its end.
    EXPECT_NE(Joined(card).find("DEBITO"), std::string::npos) << Joined(card);
  }
}

TEST(Paper, EveryFigureAndLabelOfTheZReportIsWhole) {
  config::Config shop = ShopConfig(80);
  ShiftReportData d;
  d.Company = shop.company;
  d.Branch = shop.branch;
  d.Terminal.name = "Caja del segundo piso norte";
  d.Title = "Cierre Diario Z";
  d.CashierName = "María José Fernández de la Fuente";
  d.OpenedAt = SaleTime();
  d.ClosedAt = SaleTime();
  // The figures agree with one another: folios 1234567 to 1234999 are 433 tickets, and closing
  // less expected cash is -6789.
  d.FirstFolio = 1234567;
  d.LastFolio = 1234999;
  d.TicketCount = 433;
  d.TicketAvg = Pesos(2309999);
  d.TotalSales = Pesos(1000000000);
  d.OpeningCash = Pesos(20000);
  d.ExpectedCash = Pesos(123456789);
  d.ClosingCash = Pesos(123450000);
  d.Difference = Pesos(-6789);
  // The first amount is the one declared and the second the one recorded. With the 20000 of
  // opening cash they give the closing and expected cash above. The shares print to one decimal:
  // 12.345 as 12.3% and 87.655 as 87.7%.
  d.Payments = {{"Efectivo", Pesos(123430000), Pesos(123436789), 12.345},
                {"Mercado Pago QR", Pesos(876543211), Pesos(876543211), 87.655}};
  d.References = {"AUT-1234567890-1234567890-1234567890"};
  // The names differ in their last word alone, after 30 shared characters, so cutting them short
  // on narrow paper would leave two rows that look alike.
  d.TopProducts = {{"Helado Artesanal de Chocolate Amargo", 1200, Pesos(1247500)},
                   {"Helado Artesanal de Chocolate Blanco", 3, Pesos(7500)}};
  d.Notes = "Sin novedad";
  for (int64_t mm : kPapers) {
    SCOPED_TRACE(mm);
    config::Config cfg = ShopConfig(mm);
    const auto lines = Printed(cfg, [&](const Printer& p) { return p.PrintShiftReport(d); });
    const std::string paper = Joined(lines);
    EXPECT_EQ(LinesPastTheEdge(lines, Columns(mm)), "") << paper;
    // A plain search suits labels and names, but it would also accept a figure found inside a
    // longer one. Four of the amounts therefore go through `ShowsWhole` as well.
    for (const char* whole : {"1234567",
                              "1234999",
                              "433",
                              "$2.309.999",
                              "$1.000.000.000",
                              "$20.000",
                              "$123.456.789",
                              "$123.450.000",
                              "-$6.789",
                              "$123.436.789",
                              "Declarado $123.430.000",
                              "12.3%",
                              "$876.543.211",
                              "87.7%",
                              "$1.247.500",
                              "$7.500",
                              "Boleta inicial:",
                              "Cant. boletas:",
                              "Ticket promedio:",
                              "Mercado Pago QR",
                              "Amargo",
                              "Blanco",
                              "Fernández",
                              "Fuente",
                              "Caja del segundo piso norte"}) {
      EXPECT_NE(paper.find(whole), std::string::npos) << whole << "\n" << paper;
    }
    for (const char* amount : {"$1.000.000.000", "-$6.789", "$1.247.500", "$876.543.211"}) {
      EXPECT_TRUE(ShowsWhole(lines, amount)) << amount << "\n" << paper;
    }
    // Nothing in the data has two dots in a row, so a pair on the paper would mean that a text had
    // been shortened with dots.
    EXPECT_EQ(paper.find(".."), std::string::npos) << paper;
  }
}

}  // namespace
}  // namespace pos::printing
