// The catalogue screens of the console through the real executable: the administrator signs
// in, creates a category and a product with a price and opening stock, adjusts the stock, adds a
// cashier who then signs in with the new PIN and sees the product on the selling screen; a
// cashier without the administrator capability is kept out of the console. A price with cents
// (from elsewhere) is kept and charged in whole pesos, one figure from the cart to the tax
// document.
#include <gtest/gtest.h>

#include <csignal>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_dte_service.h"

namespace pos::process {
namespace {

class AdminCatalogProcess : public WorkingFolder {
 protected:
  std::string SignIn(const std::string& user, const std::string& password) {
    Answer login = Send(port_, "POST", "/login", "username=" + user + "&password=" + password);
    if (login.status != 302) return "";
    return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  }
};

TEST_F(AdminCatalogProcess, AdministratorBuildsTheCatalogueAndANewCashierSells) {
  WriteSetup(R"(, "auth": {"root_password_hash": "clave-jefa"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = SignIn("root", "clave-jefa");
  ASSERT_FALSE(root.empty()) << p.Err();

  Answer category = Send(port_, "POST", "/admin/categories/create",
                         "name=Paletas+%26+Conos&role=&color=%23ff0000&icon=&sort_order=1", root);
  ASSERT_EQ(category.status, 303) << category.body;
  EXPECT_NE(category.head.find("Location: /admin?section=categories&msg=Categor%C3%ADa+creada\r\n"),
            std::string::npos)
      << category.head;
  const std::string category_id =
      Texts("pos-mt.db", "SELECT id FROM categories WHERE name = 'Paletas & Conos'").at(0);

  Answer product = Send(port_, "POST", "/admin/products/create",
                        "name=Paleta+Frutilla&sku=PAL-FR&category_id=" + category_id +
                            "&type=simple&price=1490&cost=500&tax_rate=19&stock=7&is_active=on",
                        root);
  ASSERT_EQ(product.status, 303) << product.body;
  EXPECT_NE(product.head.find("Location: /admin?section=products&msg=Producto+creado\r\n"),
            std::string::npos);
  const std::string product_id =
      Texts("pos-mt.db", "SELECT id FROM products WHERE sku = 'PAL-FR'").at(0);
  EXPECT_EQ(Count("pos-mt.db", "SELECT price FROM products WHERE sku = 'PAL-FR'"), 149000);

  Answer adjusted =
      Send(port_, "POST", "/admin/stock/adjust",
           "product_id=" + product_id + "&quantity=-2&type=adjustment&notes=merma", root);
  EXPECT_EQ(adjusted.status, 303);
  EXPECT_EQ(
      Count("pos-mt.db", "SELECT stock_fisico FROM stock WHERE product_id = '" + product_id + "'"),
      5);
  Answer movements = Send(port_, "GET", "/admin/stock/movements/" + product_id, "", root);
  EXPECT_EQ(movements.status, 200);
  EXPECT_NE(movements.body.find("merma"), std::string::npos);
  EXPECT_NE(movements.body.find("Stock inicial"), std::string::npos);

  // Read-only pages stay GET; the actions are POST only.
  EXPECT_EQ(Send(port_, "GET", "/admin/products/delete/" + product_id, "", root).status, 405);
  EXPECT_EQ(Send(port_, "GET", "/admin?section=products", "", root).status, 200);

  Answer cashier =
      Send(port_, "POST", "/admin/cashiers/create", "name=Marta&pin=8642&role=cajero", root);
  ASSERT_EQ(cashier.status, 303) << cashier.body;
  const std::string stored_pin =
      Texts("pos-mt.db", "SELECT pin FROM cashiers WHERE name = 'Marta'").at(0);
  EXPECT_TRUE(stored_pin.starts_with("$2b$")) << stored_pin;
  Answer list = Send(port_, "GET", "/admin?section=cashiers", "", root);
  EXPECT_EQ(list.body.find(stored_pin), std::string::npos);

  const std::string marta = SignIn("Marta", "8642");
  ASSERT_FALSE(marta.empty());
  EXPECT_TRUE(SignIn("Marta", "0000").empty());
  Answer shift = Send(
      port_, "POST", "/shift/open",
      "cashier_id=" + Texts("pos-mt.db", "SELECT id FROM cashiers WHERE name = 'Marta'").at(0) +
          "&opening_cash=0",
      marta);
  EXPECT_EQ(shift.status, 200) << shift.body;
  Answer products = Send(port_, "GET", "/pos/products?category_id=" + category_id, "", marta);
  EXPECT_NE(products.body.find("Paleta Frutilla"), std::string::npos) << products.body;
  // A cashier has no administrator capability.
  Answer refused = Send(port_, "POST", "/admin/products/delete/" + product_id, "", marta);
  EXPECT_NE(refused.status, 303);
  EXPECT_EQ(Count("pos-mt.db", "SELECT is_active FROM products WHERE id = '" + product_id + "'"),
            1);

  EXPECT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(std::chrono::seconds(30)), 0);
}

// "995,5" is stored as typed, and the console says that the till charges it as $996. Sold as
// shown ("Exacto"), and again twice with a 10 % discount and change, every figure is whole: the
// cart, the cash form, the stored sale, its payments and change, the receipt, the Z and the
// boleta's lines.
TEST_F(AdminCatalogProcess, APriceWithCentsIsChargedInWholePesosEverywhere) {
  fakes::FakeDTEService boletas;
  ASSERT_TRUE(boletas.Start());
  WriteSetup(R"(, "auth": {"root_password_hash": "clave-jefa", "test_cashier_pin": "1234"},
  "dte": {"enabled": true, "base_url": ")" +
             boletas.BaseURL() + R"(/", "timeout_seconds": 5})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string root = SignIn("root", "clave-jefa");
  ASSERT_FALSE(root.empty()) << p.Err();

  // The demo promotions off, so the price alone is charged.
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", root).status, 303);
  const std::string category_id =
      Texts("pos-mt.db", "SELECT id FROM categories WHERE is_active = 1 ORDER BY id LIMIT 1").at(0);
  Answer created = Send(port_, "POST", "/admin/products/create",
                        "name=Paleta+Mango&sku=PAL-MG&category_id=" + category_id +
                            "&type=simple&price=995&cost=0&tax_rate=19&stock=9&is_active=on",
                        root);
  ASSERT_EQ(created.status, 303) << created.body;
  // The console takes whole pesos only; a price with cents comes from elsewhere (an import, an
  // earlier version), here by hand.
  Write("pos-mt.db", "UPDATE products SET price = 99550 WHERE sku = 'PAL-MG'");
  EXPECT_EQ(Count("pos-mt.db", "SELECT price FROM products WHERE sku = 'PAL-MG'"), 99550);
  const std::string id = Texts("pos-mt.db", "SELECT id FROM products WHERE sku = 'PAL-MG'").at(0);
  const std::string kNote =
      "Precio con centavos ($995,50): la caja lo cobra en pesos enteros, $996.";
  EXPECT_NE(Send(port_, "GET", "/admin?section=products", "", root).body.find(kNote),
            std::string::npos);
  // The edit form carries the price as stored, so saving it again keeps the cents.
  Answer edit = Send(port_, "GET", "/admin/products/edit/" + id, "", root);
  EXPECT_NE(edit.body.find(kNote), std::string::npos) << edit.body;
  EXPECT_NE(edit.body.find("name=\"price\" data-price value=\"995.50\""), std::string::npos);
  {
    // Sent back as shown, with another name, the stored cents stay; typed, "995.50" is no whole
    // pesos and is refused.
    const std::string form = "name=Paleta+Mango&sku=PAL-MG&category_id=" + category_id +
                             "&type=simple&cost=0&tax_rate=19&is_active=on&price=";
    EXPECT_EQ(Send(port_, "POST", "/admin/products/edit/" + id, form + "995.50", root).status, 303);
    EXPECT_EQ(Count("pos-mt.db", "SELECT price FROM products WHERE sku = 'PAL-MG'"), 99550);
    Answer typed = Send(port_, "POST", "/admin/products/edit/" + id, form + "995.5", root);
    EXPECT_EQ(typed.status, 200);
    EXPECT_NE(typed.body.find("Precio inválido: &quot;995.5&quot;"), std::string::npos);
    EXPECT_EQ(Count("pos-mt.db", "SELECT price FROM products WHERE sku = 'PAL-MG'"), 99550);
  }
  // A whole price says nothing.
  EXPECT_EQ(Send(port_, "GET", "/admin/products/edit/prod-003", "", root)
                .body.find("Precio con centavos"),
            std::string::npos);

  const std::string till = SignIn("Cajero+Prueba", "1234");
  ASSERT_FALSE(till.empty());
  Answer shift = Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", till);
  ASSERT_EQ(shift.status, 200) << shift.body;
  EXPECT_NE(Send(port_, "GET", "/pos/products?category_id=" + category_id, "", till)
                .body.find("Paleta Mango</span><span class=\"pc-price\">$996<"),
            std::string::npos);

  const std::string kTotal = "<span class=\"cart-total\">([^<]*)</span>";
  struct Sale {
    const char* name;
    const char* quantity;
    const char* discount;  // a percentage, "" for none
    const char* total;     // the figure shown everywhere
    const char* tendered;  // "" pays what the cash form offers ("Exacto")
    const char* change;    // "" for none
  };
  const std::vector<Sale> sales = {
      {"one unit, exact", "1", "", "$996", "", ""},
      {"two units less 10 %, paid with change", "2", "10", "$1.793", "2000", "$207"},
  };
  for (const Sale& sale : sales) {
    SCOPED_TRACE(sale.name);
    Answer added = Send(port_, "POST", "/pos/cart/add",
                        "product_id=" + id + "&quantity=" + sale.quantity, till);
    if (*sale.discount != '\0') {
      added = Send(port_, "POST", "/pos/discount/apply",
                   std::string("discount_type=percentage&discount_value=") + sale.discount, till);
    }
    EXPECT_EQ(Find(added.body, kTotal), sale.total) << added.body;
    Answer form = Send(port_, "POST", "/pos/quickpay?method=cash", "", till);
    std::string exact = sale.total;
    std::erase_if(exact, [](char c) { return c < '0' || c > '9'; });
    EXPECT_NE(form.body.find("data-total=\"" + exact + "\""), std::string::npos) << form.body;
    const std::string tendered = *sale.tendered != '\0' ? sale.tendered : exact;
    Answer paid = Send(port_, "POST", "/pos/pay",
                       "payment_method=cash&payment_reference=&payment_amount=" + tendered, till);
    ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    EXPECT_EQ(Find(paid.body, "sc-total\">([^<]*)<"), sale.total);
    EXPECT_EQ(Find(paid.body, "sc-change-value\">([^<]*)<"), sale.change) << paid.body;
    const std::string receipt_path = Find(paid.body, "href=\"(/pos/receipt/[^\"]+)\"");
    ASSERT_FALSE(receipt_path.empty()) << paid.body;
    const std::string receipt = Send(port_, "GET", receipt_path, "", till).body;
    EXPECT_EQ(Find(receipt, "class=\"total\">([^<]*)<"), sale.total) << receipt;
    EXPECT_EQ(Find(receipt, "class=\"pay-amount\">([^<]*)<"),
              std::string("$") + (*sale.tendered != '\0' ? "2.000" : exact));
    EXPECT_EQ(Find(receipt, "class=\"pay-change\">([^<]*)<"), sale.change);
  }

  // The boletas: unit price $996, the discount of the second one as the sale stored it.
  const auto sent = boletas.Emissions();
  ASSERT_EQ(sent.size(), 2u) << p.Err();
  EXPECT_EQ(Find(sent[0].body, R"("PrcItem":([0-9]+))"), "996") << sent[0].body;
  EXPECT_EQ(sent[0].body.find("DescuentoMonto"), std::string::npos) << sent[0].body;
  EXPECT_EQ(Find(sent[1].body, R"("PrcItem":([0-9]+))"), "996") << sent[1].body;
  EXPECT_EQ(Find(sent[1].body, R"("DescuentoMonto":([0-9]+))"), "199") << sent[1].body;

  // The Z: the two sales, all in cash, to the peso.
  Answer close = Send(port_, "GET", "/shift/close", "", till);
  const std::string shift_id = Find(close.body, "name=\"shift_id\" value=\"([^\"]+)\"");
  ASSERT_FALSE(shift_id.empty()) << close.body;
  Answer closed = Send(port_, "POST", "/shift/close",
                       "shift_id=" + shift_id + "&closing_cash=2789&notes=", till);
  ASSERT_EQ(closed.body.find("alert-error"), std::string::npos) << closed.body;
  const std::string z = Send(port_, "GET", "/shift/report/" + shift_id + "?kind=z", "", till).body;
  EXPECT_EQ(Find(z, "Ventas</td><td class=\"num bold\">([^<]*)<"), "$2.789") << z;
  EXPECT_EQ(Find(z, "Efectivo esperado</td><td class=\"num\">([^<]*)<"), "$2.789");
  EXPECT_EQ(Find(z, "Diferencia</td><td class=\"num\">([^<]*)<"), "$0");

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(std::chrono::seconds(30)), 0) << p.Err();
  auto one = [&](const std::string& sql) { return Count("pos-tx.db", sql); };
  EXPECT_EQ(Count("pos-mt.db", "SELECT price FROM products WHERE id = '" + id + "'"), 99550);
  EXPECT_EQ(Texts("pos-tx.db",
                  "SELECT total || '/' || discount_total FROM sales ORDER BY "
                  "folio_number"),
            (std::vector<std::string>{"99600/0", "179300/19900"}));
  EXPECT_EQ(Texts("pos-tx.db",
                  "SELECT amount || '/' || change_given FROM payments p JOIN sales s "
                  "ON s.id = p.sale_id ORDER BY s.folio_number"),
            (std::vector<std::string>{"99600/0", "200000/20700"}));
  EXPECT_EQ(one("SELECT COUNT(*) FROM sale_items WHERE unit_price <> 99600 OR subtotal <> "
                "unit_price * quantity OR cart_discount_share % 100 <> 0"),
            0);
  EXPECT_EQ(one("SELECT SUM(cart_discount_share) FROM sale_items"), 19900);
}

// What the till could not sell never comes in through the console's forms (a minus sign, a
// figure that is no whole pesos, a tax rate past 100 %): creation and edit alike redraw the
// form with the reason and what was typed. A product that came in by hand all the same is never
// sold: the checkout refuses the sale in the cashier's words, stores nothing and keeps the folio
// for the next sale.
TEST_F(AdminCatalogProcess, WhatTheTillCannotSellIsNeitherStoredNorSold) {
  WriteSetup(R"(, "auth": {"root_password_hash": "clave-jefa", "test_cashier_pin": "1234"})");
  WriteCaf();
  const std::string kProducts = "SELECT COUNT(*) FROM products";
  {
    Process p = Process::Start(dir_);
    WaitReady(p);
    if (HasFatalFailure()) return;
    const std::string root = SignIn("root", "clave-jefa");
    ASSERT_FALSE(root.empty()) << p.Err();
    const std::string category =
        Texts("pos-mt.db", "SELECT id FROM categories WHERE is_active = 1 ORDER BY id LIMIT 1")
            .at(0);
    const int64_t before = Count("pos-mt.db", kProducts);
    // Each form is posted to both doors: creation and the edit of prod-001. Either way the
    // answer is the form again (200) with the reason and the figures as typed, and nothing is
    // stored.
    struct Form {
      const char* name;
      const char* price;     // url-encoded, as posted
      const char* cost;      // url-encoded, as posted
      const char* tax_rate;  // url-encoded, as posted
      const char* typed;     // the figure that must come back in its field, as the page shows it
      std::string reason;    // shown on the form
    };
    const std::vector<Form> refused = {
        {"a price of -$1.000", "-1000", "0", "19", "-1000", "Precio inválido: &quot;-1000&quot;"},
        {"a cost of -$1", "1000", "-1", "19", "-1", "Precio inválido: &quot;-1&quot; en «Costo»"},
        {"a price of 1e15", "1e15", "0", "19", "1e15", "Precio inválido: &quot;1e15&quot;"},
        {"a price past 64 bits", "99999999999999999999", "0", "19", "99999999999999999999",
         "Precio inválido: &quot;99999999999999999999&quot; (máximo $1.000.000.000)"},
        {"a price one peso past the sale ceiling", "1000000001", "0", "19", "1000000001",
         "(máximo $1.000.000.000)"},
        {"a price of NaN", "NaN", "0", "19", "NaN", "Precio inválido: &quot;NaN&quot;"},
        {"a cost of Infinity", "1000", "Infinity", "19", "Infinity",
         "Precio inválido: &quot;Infinity&quot; en «Costo»"},
        {"a price in hexadecimal", "0x10", "0", "19", "0x10", "Precio inválido: &quot;0x10&quot;"},
        {"a price in Arabic-Indic digits", "%D9%A1%D9%A2", "0", "19", "\u0661\u0662",
         "Precio inválido: &quot;\u0661\u0662&quot;"},
        {"a price in full-width digits", "%EF%BC%91%EF%BC%92", "0", "19", "\uff11\uff12",
         "Precio inválido: &quot;\uff11\uff12&quot;"},
        {"a price with cents", "1200%2C50", "0", "19", "1200,50",
         "Precio inválido: &quot;1200,50&quot;"},
        {"a tax rate of -19 %", "1000", "0", "-19", "-19",
         "Porcentaje inválido: &quot;-19&quot; en «Tasa IVA»"},
        {"a tax rate of 200 %", "1000", "0", "200", "200",
         "Porcentaje inválido: &quot;200&quot; en «Tasa IVA» (máximo 100%)"},
        {"a tax rate in hundredths", "1000", "0", "1900", "1900",
         "Porcentaje inválido: &quot;1900&quot; en «Tasa IVA» (máximo 100%)"},
        {"a tax rate of 10^15", "1000", "0", "1000000000000000", "1000000000000000",
         "Porcentaje inválido: &quot;1000000000000000&quot; en «Tasa IVA» (máximo 100%)"},
        {"a tax rate of 19,5555 %", "1000", "0", "19%2C5555", "19,5555",
         "Porcentaje inválido: &quot;19,5555&quot; en «Tasa IVA» (hasta 2 decimales)"},
    };
    const std::string kStored =
        "SELECT group_concat(name || '|' || price || '|' || cost || '|' || "
        "tax_rate) FROM products WHERE id = 'prod-001'";
    const std::string stored = Texts("pos-mt.db", kStored).at(0);
    for (const Form& f : refused) {
      SCOPED_TRACE(f.name);
      const std::string fields = std::string("&type=simple&price=") + f.price + "&cost=" + f.cost +
                                 "&tax_rate=" + f.tax_rate + "&is_active=on";
      for (const std::string door : {"/admin/products/create", "/admin/products/edit/prod-001"}) {
        SCOPED_TRACE(door);
        Answer a = Send(port_, "POST", door,
                        "name=MAL&sku=MAL&category_id=" + category + fields + "&stock=9", root);
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_NE(a.body.find("<form"), std::string::npos) << a.body;
        EXPECT_NE(a.body.find(f.reason), std::string::npos) << a.body;
        EXPECT_NE(a.body.find(std::string("value=\"") + f.typed + "\""), std::string::npos);
        EXPECT_NE(a.body.find("value=\"MAL\""), std::string::npos);
        EXPECT_EQ(Count("pos-mt.db", kProducts), before);
        EXPECT_EQ(Texts("pos-mt.db", kStored).at(0), stored);
      }
    }
    // Whole pesos as the till writes them pass, with "." between thousands and a "$".
    for (const auto& [typed, hundredths] : std::vector<std::pair<std::string, int64_t>>{
             {"1.490", 149000}, {"%24+12.000", 1200000}, {"990", 99000}}) {
      SCOPED_TRACE(typed);
      Answer a = Send(port_, "POST", "/admin/products/edit/prod-001",
                      "name=Bien&sku=BIEN&category_id=" + category + "&type=simple&price=" + typed +
                          "&cost=&tax_rate=19&is_active=on",
                      root);
      EXPECT_EQ(a.status, 303) << a.body;
      EXPECT_EQ(Count("pos-mt.db", "SELECT price FROM products WHERE id = 'prod-001'"), hundredths);
      EXPECT_EQ(Count("pos-mt.db", "SELECT cost FROM products WHERE id = 'prod-001'"), 0);
    }
    ASSERT_EQ(p.Signal(SIGTERM), 0);
    ASSERT_TRUE(p.Wait(std::chrono::seconds(30)));
  }
  // Two products changed by hand while the till was off.
  Write("pos-mt.db",
        "UPDATE products SET price = -100000 WHERE id = 'prod-001';"
        "UPDATE products SET tax_rate = -1900 WHERE id = 'prod-002'");
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string till = SignIn("Cajero+Prueba", "1234");
  ASSERT_FALSE(till.empty());
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", till).status,
      200);
  for (const char* product : {"prod-001", "prod-002"}) {
    SCOPED_TRACE(product);
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/clear", "", till).status, 200);
    Send(port_, "POST", "/pos/cart/add", std::string("product_id=") + product + "&quantity=1",
         till);
    Answer paid = Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=20000", till);
    EXPECT_NE(paid.body.find("La venta no se registró: "), std::string::npos) << paid.body;
    EXPECT_EQ(paid.body.find("alert-success"), std::string::npos) << paid.body;
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
  }
  // The folio the refused sales would have taken goes to the next sale.
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/clear", "", till).status, 200);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", till);
  Answer paid = Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=20000", till);
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_EQ(Count("pos-tx.db", "SELECT folio_number FROM sales"), 1);
  EXPECT_NE((p.Out() + p.Err())
                .find("[checkout] venta rechazada antes del cobro (sin cargo ni folio usado): "
                      "La venta no se registró: "),
            std::string::npos);
  EXPECT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace pos::process
