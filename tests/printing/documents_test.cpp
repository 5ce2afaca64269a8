// The kitchen order, the card voucher, the printer commands and the shift report.
#include <gtest/gtest.h>

#include <memory>

#include "printing/addon_label.h"
#include "printing/escpos_commands.h"
#include "printing/printer.h"
#include "printing/receipt_fixtures.h"
#include "printing/text_fit.h"

namespace pos::printing {
namespace {

using namespace test_support;

Printer PrinterOver(const config::Config& cfg, std::shared_ptr<RawPrinter> backend = nullptr) {
  return Printer([&cfg] { return std::make_shared<const config::Config>(cfg); },
                 std::move(backend));
}

CommandaData KitchenOrder() {
  domain::SaleItem cone = Line("Cono Doble (prueba)", 1, 4900);
  cone.addons = {Addon("base-bars", "Barras base", 0, 1, 3),
                 Addon("flavor-pistachio", "Sabor Pistacho", 0, 1, 1),
                 Addon("topping-choc", "Topping chocolate", 500, 1)};
  cone.notes = "Sin maní";
  CommandaData d;
  d.order_number = 0;
  d.items = {cone, Line("Helado Simple (prueba)", 2, 2500)};
  d.terminal = "Caja 1";
  d.cashier = "PRUEBA";
  d.created_at = Time::FromCivil({2026, 3, 16, 16, 45, 30, 0}, -3 * 3600, "-03");
  d.notes = "Mesa 5";
  return d;
}

constexpr const char* kComanda48 = R"(
================================================|
                *** COMANDA ***|
================================================|
Orden: 0|
Hora: 16:45|
Terminal: Caja 1|
================================================|
1x Cono Doble (prueba)|
+ 1.5 barras base|
+ 0.5 barras Sabor Pistacho|
+ Topping chocolate|
>> Sin maní|
2x Helado Simple (prueba)|
================================================|
NOTA: Mesa 5|
================================================|
|
|
|
)";

// Long lines wrap behind their indent; quantities above 1 lead the add-on; a blank add-on
// prints nothing.
constexpr const char* kComanda32 = R"(
================================|
        *** COMANDA ***|
================================|
Orden: 4521|
Hora: 09:05|
Terminal: Caja 1|
================================|
3x Helado Triple con salsa de|
   frambuesa y nueces tostadas|
+ 2x Topping chocolate con|
      almendras|
>> Sin azúcar, en vaso grande|
      para llevar|
================================|
NOTA: Cliente espera en la|
      terraza junto a la ventana|
================================|
|
|
|
)";

TEST(ComandaGolden, AddOnsNotesAndWrapping) {
  config::Config cfg = ShopConfig(80);
  EXPECT_EQ(PrinterOver(cfg).FormatComanda(KitchenOrder()), Golden(kComanda48));

  domain::SaleItem triple = Line("Helado Triple con salsa de frambuesa y nueces tostadas", 3, 1);
  triple.addons = {Addon("topping", "Topping chocolate con almendras", 300, 2),
                   Addon("blank", "   ", 0, 1, 0)};
  triple.notes = "Sin azúcar, en vaso grande para llevar";
  CommandaData d;
  d.order_number = 4521;
  d.items = {triple};
  d.terminal = "Caja 1";
  d.created_at = SaleTime();
  d.notes = "Cliente espera en la terraza junto a la ventana";
  cfg.printing.paper_width_mm = 58;
  EXPECT_EQ(PrinterOver(cfg).FormatComanda(d), Golden(kComanda32));
}

// An add-on's stored counts are its whole line's: its row says what each unit gets when they
// share out evenly, else the whole once; never the quantity times the bars. A priced row of the
// receipt has its quantity in a column of its own, so its text leaves the count out.
TEST(AddonRows, ReadPerUnitOrWholeNeverTwice) {
  struct Case {
    domain::SaleItemAddon addon;
    int64_t units;
    const char* want;
    bool count_in_column = false;
  };
  const Case cases[] = {
      {Addon("crema", "Crema", 0, 3, 6), 3, "1 barra Crema c/u"},
      {Addon("crema", "Crema", 0, 3, 6), 1, "3 barras Crema"},
      {Addon("crema", "Crema", 0, 2, 3), 2, "1.5 barras Crema"},   // 3 half bars do not share
      {Addon("crema", "Crema", 0, 6, 6), 3, "1 barra Crema c/u"},  // bars say the amount alone
      {Addon("base-bars", "Barras base", 0, 2, 4), 2, "1 barra base c/u"},
      {Addon("manjar", "Manjar", 500, 3), 3, "Manjar c/u"},
      {Addon("manjar", "Manjar", 500, 6), 3, "2x Manjar c/u"},
      {Addon("manjar", "Manjar", 500, 2), 3, "2x Manjar"},
      {Addon("manjar", "Manjar", 500, 2), 1, "2x Manjar"},
      {Addon("manjar", "Manjar", 500, 1), 0, "Manjar"},
      {Addon("manjar", "Manjar", 500, 0), 4, "Manjar"},
      {Addon("manjar", "Manjar", 500, 6), 3, "Manjar", true},
      {Addon("sabor", "Sabor Pistacho", 700, 3, 3), 3, "0.5 barras Sabor Pistacho c/u", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddonRowText(c.addon, c.units, c.count_in_column), c.want)
        << c.addon.name << " " << c.addon.quantity << "/" << c.addon.base_bar_units << " on "
        << c.units;
  }
}

// Three cups with a bar of cream each: the kitchen order and the receipt say the same row.
TEST(AddonRows, TheKitchenOrderAndTheReceiptSayTheSame) {
  for (int64_t mm : {58, 76, 80}) {
    SCOPED_TRACE(mm);
    config::Config cfg = ShopConfig(mm);
    domain::SaleItem cups = Line("Vaso Mediano", 3, 2200);
    cups.addons = {Addon("crema", "Crema", 0, 3, 6)};
    CommandaData order;
    order.items = {cups};
    domain::Sale sale;
    sale.items = {cups};
    sale.subtotal = Pesos(6600);
    const std::string kitchen = PrinterOver(cfg).FormatComanda(order);
    const std::string receipt = FormatReceiptFor(&cfg, Receipt(cfg, sale, {}));
    EXPECT_NE(kitchen.find("\n+ 1 barra Crema c/u\n"), std::string::npos) << kitchen;
    EXPECT_NE(receipt.find("\n+ 1 barra Crema c/u\n"), std::string::npos) << receipt;
  }
}

TEST(Comanda, BlankNotesStillPrintTheirMarkers) {
  config::Config cfg = ShopConfig(80);
  CommandaData d = KitchenOrder();
  d.items.resize(1);
  d.items[0].addons.clear();
  d.items[0].notes = "  ";
  d.notes = " ";
  const std::string sep(48, '=');
  EXPECT_NE(PrinterOver(cfg).FormatComanda(d).find("1x Cono Doble (prueba)\n>>\n" + sep +
                                                   "\nNOTA:\n" + sep + "\n"),
            std::string::npos);
}

constexpr const char* kVoucher42 = R"(
------------------------------------------|
              VOUCHER DEBITO|
------------------------------------------|
COMERCIO HELADERIA DEL SUR|
TARJETA ************1234|
MONTO $12.600|
APROBADO 123456|
------------------------------------------|
|
|
|
)";

TEST(VoucherGolden, TerminalLinesCollapseBlanksAndDropEmptyLines) {
  config::Config cfg = ShopConfig(72);
  VoucherData v{"VOUCHER DEBITO",
                {"  COMERCIO HELADERIA DEL SUR", "TARJETA ************1234", "",
                 "MONTO          $12.600", "   ", "APROBADO\t123456"}};
  EXPECT_EQ(PrinterOver(cfg).FormatVoucher(v), Golden(kVoucher42));

  v.title.clear();
  EXPECT_TRUE(PrinterOver(cfg).FormatVoucher(v).starts_with(std::string(42, '-') + "\n" +
                                                            Center("COMPROBANTE", 42) + "\n"));
}

TEST(HexCommands, AcceptedFormsAndStrictErrors) {
  const std::string drawer = kDrawer;
  for (const char* form :
       {"1B 70 00 19 FA", "1b700019fa", "0x1B 0x70 0x00 0x19 0xFA", "0X1b0X700X000X190Xfa"}) {
    auto bytes = ParseHexCmd(form);
    ASSERT_TRUE(bytes) << form;
    EXPECT_EQ(*bytes, drawer) << form;
  }
  EXPECT_EQ(ParseHexCmd("0x"), std::string());
  EXPECT_EQ(ParseHexCmd(""), std::string());

  struct Bad {
    const char* input;
    const char* message;
  };
  for (const Bad& c : {Bad{"1D 56 4", "longitud impar en secuencia hex: \"1D564\""},
                       Bad{"1D-56", "longitud impar en secuencia hex: \"1D-56\""},
                       Bad{"1D--56", "encoding/hex: invalid byte: U+002D '-'"},
                       Bad{"1G 56", "encoding/hex: invalid byte: U+0047 'G'"},
                       Bad{"1D\t56", "longitud impar en secuencia hex: \"1D\\t56\""},
                       Bad{"1D\t\t56", "encoding/hex: invalid byte: U+0009"}}) {
    auto bytes = ParseHexCmd(c.input);
    ASSERT_FALSE(bytes) << c.input;
    EXPECT_EQ(bytes.error().Message(), c.message) << c.input;
  }
}

TEST(PrinterCommands, DrawerPulseAndBareCut) {
  config::Config cfg = ShopConfig(80);
  cfg.printing.kitchen_printer = "Cocina";
  auto backend = std::make_shared<RecordingBackend>();
  Printer printer = PrinterOver(cfg, backend);

  ASSERT_TRUE(printer.OpenCashDrawer());
  ASSERT_TRUE(printer.PrintPaperCut());
  cfg.printing.cash_drawer_cmd = "0x";
  ASSERT_TRUE(printer.OpenCashDrawer());  // decodes to nothing: an empty job
  ASSERT_EQ(backend->jobs.size(), 3u);
  EXPECT_EQ(backend->jobs[0], std::make_pair(std::string("Caja-Termica"), kDrawer));
  EXPECT_EQ(backend->jobs[1], std::make_pair(std::string("Caja-Termica"), kCut));
  EXPECT_EQ(backend->jobs[2], std::make_pair(std::string("Caja-Termica"), std::string()));

  // Invalid commands: the drawer and the bare cut fail and send nothing; documents print
  // without the cut.
  cfg.printing.cash_drawer_cmd = "1B 70 0";
  cfg.printing.paper_cut_cmd = "1D-56";
  auto drawer = printer.OpenCashDrawer();
  ASSERT_FALSE(drawer);
  EXPECT_EQ(drawer.error().Message(),
            "cash drawer: secuencia hex inválida: longitud impar en secuencia hex: \"1B700\"");
  auto cut = printer.PrintPaperCut();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().Message(),
            "paper cut: secuencia hex inválida: longitud impar en secuencia hex: \"1D-56\"");
  EXPECT_EQ(backend->jobs.size(), 3u);
  ASSERT_TRUE(printer.PrintComanda(KitchenOrder()));
  EXPECT_EQ(backend->jobs.back(),
            std::make_pair(std::string("Cocina"), printer.FormatComanda(KitchenOrder())));

  // Without a kitchen printer the order goes to the receipt printer, with the cut.
  cfg.printing.paper_cut_cmd = "";
  cfg.printing.kitchen_printer = "  ";
  ASSERT_TRUE(printer.PrintComanda(KitchenOrder()));
  EXPECT_EQ(backend->jobs.back(), std::make_pair(std::string("Caja-Termica"),
                                                 printer.FormatComanda(KitchenOrder()) + kCut));
  VoucherData v{"VOUCHER", {"APROBADO"}};
  ASSERT_TRUE(printer.PrintVoucher(v));
  EXPECT_EQ(backend->jobs.back(),
            std::make_pair(std::string("Caja-Termica"), printer.FormatVoucher(v) + kCut));
  const size_t sent = backend->jobs.size();
  ASSERT_TRUE(printer.PrintVoucher(VoucherData{"VOUCHER", {}}));  // no lines: nothing
  EXPECT_EQ(backend->jobs.size(), sent);

  backend->fail = true;
  auto failed = printer.PrintVoucher(v);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "lp: impresión en \"x\" falló: estado de salida 1");
}

TEST(PrinterCommands, DisabledOrUnconfiguredSendsNothing) {
  config::Config cfg = ShopConfig(80);
  cfg.printing.enabled = false;
  auto backend = std::make_shared<RecordingBackend>();
  Printer disabled = PrinterOver(cfg, backend);
  Printer unconfigured([] { return nullptr; }, backend);
  for (const Printer* p : {&disabled, &unconfigured}) {
    EXPECT_TRUE(p->PrintComanda(KitchenOrder()));
    EXPECT_TRUE(p->PrintVoucher(VoucherData{"VOUCHER", {"x"}}));
    EXPECT_TRUE(p->OpenCashDrawer());
    EXPECT_TRUE(p->PrintPaperCut());
    EXPECT_TRUE(p->PrintShiftReport(ShiftReportData{}));
  }
  EXPECT_TRUE(backend->jobs.empty());
}

}  // namespace
}  // namespace pos::printing
