// The printer tests of the settings' printing tab: each runs once on the saved configuration
// and reports back in the redirect's message, never as an error page.
#include "domain/enums.h"
#include "handler/console/system/system_screen.h"
#include "handler/common/screen/answers.h"
#include "printing/printer.h"
#include "printing/raw_printer.h"

namespace pos::handler::admin {

namespace {

// Both samples mark their base-bar addon with this id; the flavour and topping addons carry a
// blank one.
constexpr std::string_view kBaseBarsID = "base-bars";
constexpr std::string_view kBaseBarsName = "Barras base";

domain::SaleItemAddon Addon(std::string_view id, std::string_view name, int64_t pesos,
                            int64_t quantity, int64_t units) {
  domain::SaleItemAddon a;
  a.addon_id = id;
  a.name = name;
  a.price = money::Amount::FromPesos(pesos);
  a.quantity = quantity;
  a.base_bar_units = units;
  return a;
}

// The total is unit price times quantity, 2 x 3850 = 7700 for the simple ice cream. Addons are
// attached later by the caller and do not change it.
domain::SaleItem Line(std::string_view name, int64_t quantity, int64_t unit_pesos) {
  domain::SaleItem item;
  item.product_name = name;
  item.quantity = quantity;
  item.unit_price = money::Amount::FromPesos(unit_pesos);
  item.tax_rate = 19;
  item.subtotal = item.unit_price.Mul(quantity);
  item.total = item.subtotal;
  return item;
}

// A two-line ice-cream sale, never stored: no id (so no web-copy line) and folio 0.
domain::Sale SampleSale(const Time& now) {
  domain::Sale sale;
  domain::SaleItem cone = Line("Cono Doble (prueba)", 1, 4900);
  cone.addons = {Addon(kBaseBarsID, kBaseBarsName, 0, 1, 3), Addon("", "Sabor Pistacho", 700, 1, 1),
                 Addon("", "Topping chocolate", 500, 1, 0)};
  domain::SaleItem simple = Line("Helado Simple (prueba)", 2, 3850);
  simple.addons = {Addon(kBaseBarsID, kBaseBarsName, 0, 2, 4)};
  sale.items = {std::move(cone), std::move(simple)};
  // A literal that has to match the lines above: 4900 + 2 x 3850 = 12600. The addon prices of 700
  // and 500 are not added on top. The sample payment depends on this figure too.
  sale.subtotal = money::Amount::FromPesos(12600);
  sale.total = sale.subtotal;
  sale.created_at = now;
  sale.updated_at = now;
  return sale;
}

// The kitchen sample fills its items directly instead of through Line, so no price or total is set
// on them and the addons cost 0. It covers a note on the whole order, a note on one item, and an
// item without addons. Only the terminal's name comes from the configuration.
printing::CommandaData SampleComanda(const config::Config& cfg, const Time& now) {
  printing::CommandaData data;
  data.order_number = 0;
  data.terminal = cfg.terminal.name;
  data.cashier = "PRUEBA";
  data.created_at = now;
  data.notes = "Mesa 5";
  domain::SaleItem cone;
  cone.product_name = "Cono Doble (prueba)";
  cone.quantity = 1;
  cone.notes = "Sin maní";
  cone.addons = {Addon(kBaseBarsID, kBaseBarsName, 0, 1, 3), Addon("", "Sabor Pistacho", 0, 1, 1),
                 Addon("", "Topping chocolate", 0, 1, 0)};
  domain::SaleItem simple;
  simple.product_name = "Helado Simple (prueba)";
  simple.quantity = 2;
  data.items = {std::move(cone), std::move(simple)};
  return data;
}

}  // namespace

// Runs the test within the request and turns either outcome into a message on the printing tab.
// Callers check the method and build the printer and its data first, so everything `test` captures
// by reference need only live until this returns.
void SystemScreen::PrintTest(const server::Request& r, server::Response& w,
                             const std::function<Status()>& test, std::string_view success,
                             std::string_view failure_prefix) const {
  Status st = test();
  // The prefix brings its own colon and blank, as in "Error corte: " followed by the printer's
  // message.
  const std::string message =
      st ? std::string(success) : std::string(failure_prefix) + st.error().Message();
  // The POST is answered with a redirect, so reloading the tab it leads to does not print again.
  screen::SeeOther(
      r, w,
      screen::Target("/admin", {{"section", "settings"}, {"tab", "printing"}, {"msg", message}}));
}

namespace {

// One configuration for the whole test: the printer's choice and the document's header read
// the same record.
printing::Printer NewPrinter(std::shared_ptr<const config::Config> cfg,
                             const std::function<std::shared_ptr<printing::RawPrinter>()>& raw) {
  // The lambda owns a share of the record, so it stays alive and unchanged for the printer even if
  // new settings are saved during the test. A raw printer supplied through `raw` takes precedence
  // over the resolved one.
  return printing::Printer([cfg] { return cfg; }, raw ? raw() : printing::ResolveRawPrinter());
}

}  // namespace

void SystemScreen::PrintTestCut(const server::Request& r, server::Response& w) {
  // Checked before a printer is built, so merely opening the address cannot fire the cutter.
  if (!screen::RequirePost(r, w)) return;
  printing::Printer printer = NewPrinter(deps_.cfg->Current(), deps_.raw_printer);
  PrintTest(
      r, w, [&] { return printer.PrintPaperCut(); }, "Comando de corte enviado correctamente",
      "Error corte: ");
}

void SystemScreen::PrintTestDrawer(const server::Request& r, server::Response& w) {
  // Here the same check keeps a plain page visit from opening the cash drawer.
  if (!screen::RequirePost(r, w)) return;
  printing::Printer printer = NewPrinter(deps_.cfg->Current(), deps_.raw_printer);
  PrintTest(
      r, w, [&] { return printer.OpenCashDrawer(); }, "Pulso de gaveta enviado correctamente",
      "Error gaveta: ");
}

void SystemScreen::PrintTestDNF(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const std::shared_ptr<const config::Config> cfg = deps_.cfg->Current();
  printing::Printer printer = NewPrinter(cfg, deps_.raw_printer);
  const domain::Sale sale = SampleSale(Now());
  printing::ReceiptData data;
  data.company = cfg->company;
  data.branch = cfg->branch;
  data.terminal = cfg->terminal;
  // A plain pointer to the local sale above, which must therefore outlive the print call; it does,
  // since PrintTest runs the lambda before returning.
  data.sale = &sale;
  data.cashier_name = "PRUEBA";
  domain::Payment cash;
  cash.method = domain::kPaymentMethodCash;
  // Cash less change has to equal the sample's total: 15000 - 2400 = 12600.
  cash.amount = money::Amount::FromPesos(15000);
  cash.change_given = money::Amount::FromPesos(2400);
  data.payments = {cash};
  PrintTest(
      r, w, [&] { return printer.PrintReceipt(data); },
      "Boleta de prueba enviada a la impresora DNF", "Error impresion DNF: ");
}

void SystemScreen::PrintTestComanda(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  // Held in a local because both the printer and the sample's terminal name are taken from this
  // same record.
  const std::shared_ptr<const config::Config> cfg = deps_.cfg->Current();
  printing::Printer printer = NewPrinter(cfg, deps_.raw_printer);
  const printing::CommandaData data = SampleComanda(*cfg, Now());
  PrintTest(
      r, w, [&] { return printer.PrintComanda(data); },
      "Comanda de prueba enviada a la impresora de cocina", "Error impresion comanda: ");
}

}  // namespace pos::handler::admin
