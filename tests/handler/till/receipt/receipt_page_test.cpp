/*
 * Exercises the HTML receipt page end to end: a sale held in memory goes through the handler and
 * router, and the test searches the returned body for exact fragments. The fixture's constructor
 * builds one config and one sale, s-1, which the tests then edit. Sale edits reach the next
 * request through the shared fake, while config edits are followed by Rebuild(), which makes a new
 * store, handler and router. Money is held in hundredths, so 1190000 prints as $11.900.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/json.h"
#include "config/store.h"
#include "domain/errors.h"
#include "handler/till/receipt/receipt_handler.h"
#include "handler/till/receipt/stamp_image.h"
#include "server/router.h"

namespace pos::handler {
namespace {

// Backs the page with a plain map. Only GetSale has behaviour the tests steer; the other overrides
// return empty values.
class ReceiptFakeSales : public checkout::Reader {
 public:
  std::map<std::string, domain::Sale> sales;
  // When set, it wins over the map: GetSale fails with this error even for an id that exists.
  std::optional<Error> fail;

  checkout::FolioInfoResult FolioInfo() override { return {}; }
  pos::Result<std::vector<domain::Sale>> GetRecentSales(int64_t) override { return {}; }
  pos::Result<domain::Sale> GetSale(const std::string& id) override {
    if (fail) return Fail(*fail);
    auto it = sales.find(id);
    if (it == sales.end()) return Fail(domain::ErrNoRows());
    // Hands out a copy, so a test that edits the map entry sees the change on its next request,
    // not in a result already returned.
    return it->second;
  }
  pos::Result<std::vector<domain::Sale>> GetSalesByShift(const std::string&) override { return {}; }
  pos::Result<std::vector<domain::Sale>> ListSales(const domain::SaleFilter&) override {
    return {};
  }
  int64_t PeekNextFolio() override { return 0; }
};

// Builds a line without a discount of its own, as subtotal equals total. The rate is in hundredths
// of a percent: 1900 is 19%, so a total of 1190000 splits into 1000000 net and 190000 tax. A rate
// of 0 makes the line exempt.
domain::SaleItem Line(std::string name, int64_t quantity, int64_t total, int64_t tax_rate = 1900) {
  domain::SaleItem item;
  item.product_name = std::move(name);
  item.quantity = quantity;
  // Integer division, with a divisor of 1 when the quantity is not positive, so that a zero
  // quantity cannot divide by zero. Two for 400000 gives 200000 each.
  item.unit_price = money::Amount(total / (quantity > 0 ? quantity : 1));
  item.total = money::Amount(total);
  item.subtotal = item.total;
  item.tax_rate = tax_rate;
  return item;
}

// The price is per unit and the bars are counted in halves: 3 prints as 1.5 barras and 2 as 1
// barra.
domain::SaleItemAddon Addon(std::string id, std::string name, int64_t price, int64_t quantity,
                            int64_t bars = 0) {
  domain::SaleItemAddon a;
  a.addon_id = std::move(id);
  a.name = std::move(name);
  a.price = money::Amount(price);
  a.quantity = quantity;
  a.base_bar_units = bars;
  return a;
}

class ReceiptPage : public ::testing::Test {
 protected:
  ReceiptPage() {
    // The angle brackets are deliberate input for the HTML escaping check.
    cfg_.company.name = "Heladería <Sur>";
    cfg_.company.tax_id = "76.123.456-7";
    cfg_.company.address_line_1 = "Av. Costanera 100";
    cfg_.branch.name = "Centro";
    cfg_.branch.address = "Local 12";
    // Differs from the sale's own terminal name, so the page test can tell which of the two is
    // printed: the sale's.
    cfg_.terminal.name = "Caja config";
    cfg_.dte.tipo_dte = 39;
    Rebuild();

    domain::Sale s;
    s.id = "s-1";
    s.folio_number = 4521;
    s.terminal_name = "Caja 1";
    s.subtotal = money::Amount(1190000);
    s.total = s.subtotal;
    // 2024-03-05 14:07 at -03:00.
    s.created_at = Time::FromUnix(1709658420).In(-3 * 3600, "-03");
    domain::SaleItem cone = Line("Cono doble", 1, 790000);
    // Add-on prices are already inside the line's 790000. Chocolate takes 2 x 50000 and Nueces
    // 40000, its quantity of 0 counting as one, which leaves 650000 for the cone's own row.
    cone.addons = {Addon("base-bars", "Base", 0, 1, 3), Addon("a-2", "Chocolate", 50000, 2),
                   Addon("a-3", "Nueces", 40000, 0, 2)};
    s.items = {cone, Line("Agua", 2, 400000)};
    domain::Payment cash;
    cash.method = "cash";
    // The payments settle the sale exactly: 2000000 less 910000 change, plus 100000 by card, is
    // 1190000.
    cash.amount = money::Amount(2000000);
    cash.change_given = money::Amount(910000);
    domain::Payment card;
    card.method = "debit";
    card.amount = money::Amount(100000);
    card.reference = "AUT-77";
    s.payments = {cash, card};
    sales_->sales[s.id] = s;
  }

  // Call this after editing cfg_. The same sales_ object is passed on, so sale edits survive, but
  // settings do not: a call without arguments goes back to the defaults. It must return void,
  // because ASSERT_TRUE leaves the function with a bare return.
  void Rebuild(ReceiptSettings settings = {}) {
    store_ = std::make_shared<config::ConfigStore>(cfg_, "setup.json");
    handler_ = std::make_unique<ReceiptHandler>(store_, sales_, std::move(settings));
    router_ = std::make_unique<server::Router>();
    auto st = handler_->RegisterRoutes(*router_);
    ASSERT_TRUE(st) << st.error().Message();
  }

  // Goes through the router rather than calling the handler, so the registered route and its id
  // are tested as well.
  server::Response Get(std::string_view target) {
    return router_->Serve(server::NewRequest("GET", target));
  }

  // Members are destroyed in reverse order, so the router goes before the handler whose routes it
  // holds.
  config::Config cfg_;
  std::shared_ptr<config::ConfigStore> store_;
  std::shared_ptr<ReceiptFakeSales> sales_ = std::make_shared<ReceiptFakeSales>();
  std::unique_ptr<ReceiptHandler> handler_;
  std::unique_ptr<server::Router> router_;
};

// A plain substring search over the whole body. Expected texts must match the markup character for
// character, and an absence check covers every part of the page.
bool Has(const server::Response& w, std::string_view text) {
  return w.body.find(text) != std::string::npos;
}

TEST_F(ReceiptPage, ShowsHeaderLinesTaxesAndPayments) {
  auto w = Get("/pos/receipt/s-1");
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_TRUE(Has(w, "<title>Boleta 4521</title>"));
  EXPECT_TRUE(Has(w, "Heladería &lt;Sur&gt;")) << w.body;
  EXPECT_TRUE(Has(w, "76.123.456-7"));
  EXPECT_TRUE(Has(w, "Av. Costanera 100"));
  EXPECT_TRUE(Has(w, "<div class=\"gap\"></div>"));
  EXPECT_TRUE(Has(w, "Local 12"));
  EXPECT_TRUE(Has(w, "<div class=\"center bold doc-title\">BOLETA ELECTRONICA</div>"));
  // No SII office is configured, so the line is made from the branch name.
  EXPECT_TRUE(Has(w, "<div class=\"center doc-office\">S.I.I. - Centro</div>"));
  EXPECT_TRUE(Has(w, "<span class=\"bold folio\">4521</span>"));
  EXPECT_TRUE(Has(w, "<span class=\"fecha\">05/03/2024 14:07</span>"));
  EXPECT_TRUE(Has(w, "<span class=\"terminal\">Caja 1</span>"));

  // The cone's $7.900 holds its priced add-ons: its own row carries the rest, so the rows add
  // up to the line's total.
  EXPECT_TRUE(Has(w, "<td>Cono doble</td><td class=\"num\">1</td><td class=\"num\">$6.500</td>"));
  EXPECT_TRUE(Has(w, "<td colspan=\"2\">+ 1.5 barras base</td><td class=\"num\"></td>"));
  EXPECT_TRUE(Has(w, "<td colspan=\"2\">+ 2x Chocolate</td><td class=\"num\">$1.000</td>"));
  // Half-bar add-ons show their bars and name; a quantity of 0 prices as one.
  EXPECT_TRUE(Has(w, "<td colspan=\"2\">+ 1 barra Nueces</td><td class=\"num\">$400</td>"));
  EXPECT_TRUE(Has(w, "<td>Agua</td><td class=\"num\">2</td><td class=\"num\">$4.000</td>"));

  // Without a discount the subtotal would only repeat the total, so its row is left out.
  EXPECT_FALSE(Has(w, "Subtotal:"));
  EXPECT_TRUE(Has(w, "<span class=\"neto\">$10.000</span>"));
  EXPECT_TRUE(Has(w, "<span class=\"iva\">$1.900</span>"));
  EXPECT_TRUE(Has(w, "<span class=\"total\">$11.900</span>"));

  EXPECT_TRUE(
      Has(w, "<span class=\"pay-method\">Efectivo</span><span class=\"pay-amount\">$20.000"));
  EXPECT_TRUE(Has(w, "<span class=\"pay-change\">$9.100</span>"));
  EXPECT_TRUE(Has(w, "<span class=\"pay-ref\">AUT-77</span>"));
  // First and last match at the same position means that the label is not repeated.
  EXPECT_EQ(w.body.find("Vuelto:"), w.body.rfind("Vuelto:"));  // only the cash payment

  EXPECT_TRUE(Has(w, "¡Gracias por su compra!"));
  EXPECT_TRUE(Has(w, "🖨️ Imprimir"));
  EXPECT_FALSE(Has(w, "Timbre"));
}

// The sale's stored total stays at 1190000, so the expected total shows that the page works from
// the discounted amount: 1000000 - 10050 = 989950, printed as $9.899 with the fraction dropped.
// The printed rows still add up: 8.318 + 1.581 = 9.899.
TEST_F(ReceiptPage, ADiscountShowsSubtotalAndDiscountAndLowersNetAndVat) {
  auto& s = sales_->sales["s-1"];
  s.subtotal = money::Amount(1000000);
  s.discount_total = money::Amount(10050);
  s.items = {Line("Torta", 1, 1000000)};
  auto w = Get("/pos/receipt/s-1");
  EXPECT_TRUE(Has(w, "<span class=\"subtotal\">$10.000</span>")) << w.body;
  EXPECT_TRUE(Has(w, "<span class=\"discount\">-$100</span>"));
  EXPECT_TRUE(Has(w, "<span class=\"neto\">$8.318</span>"));
  EXPECT_TRUE(Has(w, "<span class=\"iva\">$1.581</span>"));
  EXPECT_TRUE(Has(w, "<span class=\"total\">$9.899</span>"));
}

TEST_F(ReceiptPage, DocumentTypesSetTheHeadingAndTheVat) {
  struct Case {
    int64_t type;
    std::string office;
    std::string title, office_line, neto, iva;
  };
  // An empty office falls back to the branch name. Type 41 carries no VAT, so its net is the whole
  // $11.900; type 33 gets the general heading but is taxed like 39.
  const Case cases[] = {
      {39, "", "BOLETA ELECTRONICA", "S.I.I. - Centro", "$10.000", "$1.900"},
      {41, "S.I.I. Santiago Oriente", "BOLETA NO AFECTA ELECTRONICA", "S.I.I. Santiago Oriente",
       "$11.900", "$0"},
      {33, "", "DOCUMENTO ELECTRONICO", "S.I.I. - Centro", "$10.000", "$1.900"},
  };
  for (const auto& c : cases) {
    cfg_.dte.tipo_dte = c.type;
    cfg_.dte.sii_office = c.office;
    Rebuild();
    auto w = Get("/pos/receipt/s-1");
    EXPECT_TRUE(Has(w, "doc-title\">" + c.title + "</div>")) << c.type;
    EXPECT_TRUE(Has(w, "doc-office\">" + c.office_line + "</div>")) << c.type;
    EXPECT_TRUE(Has(w, "<span class=\"neto\">" + c.neto + "</span>")) << c.type;
    EXPECT_TRUE(Has(w, "<span class=\"iva\">" + c.iva + "</span>")) << c.type;
    EXPECT_TRUE(Has(w, "<span class=\"total\">$11.900</span>")) << c.type;
  }
}

// The page states the document the sale was made as, whatever the setting is switched to; a
// sale stored without one reads as the setting.
TEST_F(ReceiptPage, TheSalesOwnDocumentTypeOutlivesASwitchOfTheSetting) {
  struct Case {
    int64_t stored, setting;
    std::string title, iva;
  };
  const Case cases[] = {
      {41, 39, "BOLETA NO AFECTA ELECTRONICA", "$0"},
      {39, 41, "BOLETA ELECTRONICA", "$1.900"},
      {0, 41, "BOLETA NO AFECTA ELECTRONICA", "$0"},
      {0, 39, "BOLETA ELECTRONICA", "$1.900"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " under " + std::to_string(c.setting));
    // The fake is read on each request, so this needs no rebuild; the setting below does.
    sales_->sales["s-1"].document_type = c.stored;
    cfg_.dte.tipo_dte = c.setting;
    Rebuild();
    auto w = Get("/pos/receipt/s-1");
    EXPECT_TRUE(Has(w, "doc-title\">" + c.title + "</div>")) << w.body;
    EXPECT_TRUE(Has(w, "<span class=\"iva\">" + c.iva + "</span>")) << w.body;
  }
}

// The exempt line's amount prints apart: NETO is the taxed base, and NETO + EXENTO + IVA make
// the TOTAL. A sale without exempt lines has no EXENTO row.
TEST_F(ReceiptPage, AMixedSaleShowsItsExemptAmountApart) {
  EXPECT_FALSE(Has(Get("/pos/receipt/s-1"), "EXENTO"));
  // The reference stays valid across Rebuild(), which keeps the same fake and map.
  auto& s = sales_->sales["s-1"];
  s.subtotal = s.total = money::Amount(1690000);
  s.items = {Line("Helado", 1, 1190000), Line("Pan (exento)", 1, 500000, 0)};
  auto w = Get("/pos/receipt/s-1");
  EXPECT_TRUE(Has(w, "<span class=\"neto\">$10.000</span>")) << w.body;
  EXPECT_TRUE(Has(w, "<span>EXENTO:</span><span class=\"exento\">$5.000</span>")) << w.body;
  EXPECT_TRUE(Has(w, "<span class=\"iva\">$1.900</span>"));
  EXPECT_TRUE(Has(w, "<span class=\"total\">$16.900</span>"));
  // A "BOLETA NO AFECTA" states no exempt part apart.
  cfg_.dte.tipo_dte = 41;
  Rebuild();
  w = Get("/pos/receipt/s-1");
  EXPECT_FALSE(Has(w, "EXENTO")) << w.body;
  EXPECT_TRUE(Has(w, "<span class=\"neto\">$16.900</span>")) << w.body;
}

TEST_F(ReceiptPage, TheStampAndResolutionShowOnlyForNonFiscalDocuments) {
  cfg_.dte.res_nro = 80;
  cfg_.dte.res_fecha = "2014-08-22";
  auto off = Get("/pos/receipt/s-1");
  EXPECT_FALSE(Has(off, "RES. EX. SII")) << off.body;
  EXPECT_FALSE(Has(off, "data:image/png"));
  EXPECT_FALSE(Has(off, "VERIFIQUE DOCUMENTO"));

  cfg_.dte.dnf_enabled = true;
  Rebuild();
  auto on = Get("/pos/receipt/s-1");
  // Only the start of the image data is compared, and the failure output is cut to 4000 characters
  // because the embedded image makes the body long.
  EXPECT_TRUE(Has(on, "<img class=\"stamp\" src=\"data:image/png;base64,iVBORw0KGgo"))
      << on.body.substr(0, 4000);
  EXPECT_TRUE(Has(on, "alt=\"Timbre Electronico SII\""));
  EXPECT_TRUE(Has(on, "RES. EX. SII N° 80 DEL 2014-08-22"));
  EXPECT_TRUE(Has(on, "VERIFIQUE DOCUMENTO: www.sii.cl"));

  // A resolution number of 0 drops the resolution line but keeps the stamp. A configured message
  // replaces the default thanks.
  cfg_.dte.res_nro = 0;
  cfg_.printing.thank_you_message = "Vuelva pronto";
  Rebuild();
  auto no_res = Get("/pos/receipt/s-1");
  EXPECT_TRUE(Has(no_res, "data:image/png;base64,"));
  EXPECT_FALSE(Has(no_res, "RES. EX. SII"));
  EXPECT_TRUE(Has(no_res, "Vuelva pronto"));
  EXPECT_FALSE(Has(no_res, "¡Gracias por su compra!"));
}

// In electronic-boleta mode the page names the boleta's number as the service issued it, or
// says it is pending, and names the till's number as the sale's; otherwise the till's number.
TEST_F(ReceiptPage, TheBoletaNumberIsTheDocumentsOwn) {
  struct Case {
    const char* name;
    bool enabled, dnf;
    int64_t folio;
    std::vector<std::string> shown, absent;
  };
  // A folio of 0 means that no number has been issued yet. In the last case the non-fiscal flag
  // outranks the enabled one: the till's 4521 is shown and the issued 5001 must not appear.
  const Case cases[] = {
      {"issued",
       true,
       false,
       5001,
       {"<title>Boleta 5001</title>",
        "<span>Boleta N°</span><span class=\"bold boleta-folio\">5001",
        "<span>Venta N°</span><span class=\"bold folio\">4521</span>"},
       {"Nro Boleta", "pendiente"}},
      {"pending",
       true,
       false,
       0,
       {"<title>Venta 4521</title>", "Boleta electrónica pendiente",
        "<span>Venta N°</span><span class=\"bold folio\">4521</span>"},
       {"Nro Boleta", "Boleta N°"}},
      {"non-fiscal",
       true,
       true,
       5001,
       {"<title>Boleta 4521</title>", "<span>Nro Boleta:</span><span class=\"bold folio\">4521"},
       {"Boleta N°", "pendiente", "5001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfg_.dte.enabled = c.enabled;
    cfg_.dte.dnf_enabled = c.dnf;
    ReceiptSettings settings;
    // Captures c by reference, so the callback may run only while cases is alive. Each pass
    // replaces the handler that holds the previous one.
    settings.boleta_folio = [&c](const std::string& id) { return id == "s-1" ? c.folio : 0; };
    Rebuild(std::move(settings));
    auto w = Get("/pos/receipt/s-1");
    ASSERT_EQ(w.status, 200);
    for (const auto& text : c.shown) EXPECT_TRUE(Has(w, text)) << text << "\n" << w.body;
    for (const auto& text : c.absent) EXPECT_FALSE(Has(w, text)) << text << "\n" << w.body;
  }
}

TEST_F(ReceiptPage, AnUnknownOrUnreadableSaleIsNotFound) {
  // The second id carries percent-encoded angle brackets; the reply is the same fixed plain text
  // and does not echo the id.
  for (std::string_view target : {"/pos/receipt/nope", "/pos/receipt/s-1%3Cx%3E"}) {
    auto w = Get(target);
    EXPECT_EQ(w.status, 404) << target;
    EXPECT_EQ(w.body, "Venta no encontrada\n") << target;
    EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
  }
  // A read failure on an existing sale gets the same 404 as a missing one.
  sales_->fail = Error("database disk image is malformed");
  EXPECT_EQ(Get("/pos/receipt/s-1").status, 404);
}

TEST_F(ReceiptPage, WithoutAConfigurationThePageStillShowsTheSale) {
  // Uses its own handler and router, since the fixture's always have a store. With no document
  // type from the setting or the sale, the general heading appears, while the amounts still come
  // from the sale.
  ReceiptHandler bare(nullptr, sales_);
  server::Router mux;
  ASSERT_TRUE(bare.RegisterRoutes(mux));
  auto w = mux.Serve(server::NewRequest("GET", "/pos/receipt/s-1"));
  EXPECT_EQ(w.status, 200);
  EXPECT_TRUE(Has(w, "DOCUMENTO ELECTRONICO"));
  EXPECT_TRUE(Has(w, "<span class=\"total\">$11.900</span>"));
  EXPECT_FALSE(Has(w, "Timbre"));
}

}  // namespace
}  // namespace pos::handler
