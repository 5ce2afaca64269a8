// The console's promotion and AI screens through the real executable: an administrator signs
// in, builds a promotion, moves it through the promotions file, tests the model connection
// against a fake gateway, and the selling screen prices a sale with what the console changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_model_service.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

constexpr char kModelKey[] = "sk-proceso-5521ab";

class PromotionScreensProcess : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    ASSERT_TRUE(model_.Start());
    // A plain value in the environment stands for the administrator's password.
    ::setenv("POS_ROOT_PASSWORD_HASH", "clave-jefa", 1);
    WriteSetup(R"(, "auth": {"root_user": "jefa", "test_cashier_pin": "1234"},)"
               R"( "ai_model": {"enabled": true, "provider": "anthropic_foundry", "endpoint": ")" +
               model_.BaseURL() + R"(", "deployment": "claude-x", "api_key": ")" + kModelKey +
               R"(", "max_tokens": 300})");
    WriteCaf();
  }
  void TearDown() override {
    ::unsetenv("POS_ROOT_PASSWORD_HASH");
    WorkingFolder::TearDown();
  }
  std::string Login(const std::string& form) {
    Answer login = Send(port_, "POST", "/login", form);
    EXPECT_EQ(login.status, 302) << login.body;
    return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  }
  std::string Location(const Answer& a) { return Find(a.head, "Location: ([^\\r\\n]+)"); }

  fakes::FakeModelService model_{kModelKey};
};

TEST_F(PromotionScreensProcess, BuildMoveTestAndSell) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string admin = Login("username=jefa&password=clave-jefa");

  Answer section = Send(port_, "GET", "/admin?section=promotions", "", admin);
  ASSERT_EQ(section.status, 200);
  EXPECT_NE(section.body.find("Promoción express"), std::string::npos);
  EXPECT_NE(section.body.find("Generar con IA"), std::string::npos);

  // The selling screen has read its promotions (the demo ones) before the console changes them.
  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cashier);
  auto cart_promotions = [&] {
    const std::string body = Send(port_, "GET", "/pos/cart", "", cashier).body;
    return Find(body, "tot-promo\"><span>[^ ]+ ([^<]*)</span>");
  };
  ASSERT_NE(cart_promotions(), "");

  // Every demo promotion off: the very next cart shows none.
  Answer off = Send(port_, "POST", "/admin/promotions/deactivate-all", "", admin);
  EXPECT_EQ(off.status, 303);
  EXPECT_NE(Location(off).find("Promociones+desactivadas"), std::string::npos);
  EXPECT_EQ(cart_promotions(), "");

  Answer made =
      Send(port_, "POST", "/admin/promotions/create",
           "name=Quince+por+ciento&type=percentage&value=15&is_active=on&then_edit=1", admin);
  ASSERT_EQ(made.status, 303);
  const std::string edit = Location(made);
  ASSERT_NE(edit.find("/admin/promotions/edit/"), std::string::npos) << made.head;
  const std::string path = edit.substr(0, edit.find('?'));
  const std::string id = path.substr(path.rfind('/') + 1);
  Answer builder = Send(port_, "GET", edit, "", admin);
  EXPECT_EQ(builder.status, 200);
  EXPECT_NE(builder.body.find("Builder de promoción: Quince por ciento"), std::string::npos);

  // The selling screen prices the cart with it at once.
  EXPECT_EQ(cart_promotions(), "Quince por ciento");
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=100000&change_confirmed=1", cashier);
  EXPECT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales WHERE discount_total > 0"), 1);
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM applied_promotions WHERE promotion_id = '" + id + "'"),
            1);

  // Through the file and back: importing creates a second one.
  Answer file = Send(port_, "GET", "/admin/promotions/export?id=" + id, "", admin);
  ASSERT_EQ(file.status, 200);
  EXPECT_NE(file.head.find("promo-quince-por-ciento.json"), std::string::npos);
  Answer imported = Send(port_, "POST", "/admin/promotions/import",
                         "import_json=" + FormEscape(file.body), admin);
  EXPECT_EQ(imported.status, 303);
  EXPECT_NE(Location(imported).find("Promociones+importadas%3A+1"), std::string::npos)
      << imported.head;
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM promotions WHERE name = 'Quince por ciento'"),
            2);

  // Deleting is a POST; a link only gets refused.
  EXPECT_EQ(Send(port_, "GET", "/admin/promotions/delete/" + id, "", admin).status, 405);
  EXPECT_EQ(Send(port_, "POST", "/admin/promotions/delete/" + id, "", admin).status, 303);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM promotions WHERE id = '" + id + "'"), 0);
  // The cashier cannot reach the console.
  EXPECT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", cashier).status, 403);

  // The model test against the fake gateway, with the stored key for the stored endpoint.
  model_.QueueText("Santiago");
  Answer test = Send(
      port_, "POST", "/admin/ai-models/test",
      "endpoint=" + FormEscape(model_.BaseURL()) + "&deployment=claude-x&prompt=Capital", admin);
  EXPECT_EQ(test.status, 200);
  EXPECT_NE(test.body.find("Santiago"), std::string::npos);
  EXPECT_EQ(test.body.find(kModelKey), std::string::npos);
  ASSERT_EQ(model_.Requests().size(), 1u);
  EXPECT_EQ(model_.Requests()[0].Header("api-key"), kModelKey);
  Answer page = Send(port_, "GET", "/admin?section=ai_models", "", admin);
  EXPECT_EQ(page.body.find(kModelKey), std::string::npos);
  EXPECT_NE(page.body.find("dejar vacío para conservar"), std::string::npos);

  ASSERT_GT(p.pid, 0);
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  EXPECT_EQ(p.Err().find(kModelKey), std::string::npos);
}

// An owner's category promotion made with the express card, against the demo's general 10 %:
// the till's panel says which rule left it out, a higher priority makes it apply, codes are
// typed in any letter case, and a tab that showed an older cart cannot charge the current one.
// The promotion forms read their amounts (minimum, cap) as the till writes pesos: anything else
// is refused naming the field, at creation and in the builder, and nothing is stored.
TEST_F(PromotionScreensProcess, AmountsThatAreNoWholePesosAreRefusedNamingTheField) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string admin = Login("username=jefa&password=clave-jefa");
  const std::string kStored = "SELECT COUNT(*) FROM promotions";
  const int64_t before = Count("pos-mt.db", kStored);
  const std::string kPromo10 =
      "SELECT min_amount || '|' || max_discount || '|' || name FROM promotions "
      "WHERE id = 'promo-10pct'";
  const std::string promo10 = Texts("pos-mt.db", kPromo10).at(0);
  struct Case {
    const char* fields;  // url-encoded
    const char* reason;  // as the page shows it
  };
  const std::vector<Case> refused = {
      {"min_amount=1e15", "Precio inválido: &quot;1e15&quot; en «Monto mínimo»"},
      {"min_amount=NaN", "Precio inválido: &quot;NaN&quot; en «Monto mínimo»"},
      {"max_discount=-1", "Precio inválido: &quot;-1&quot; en «Descuento máximo»"},
      {"max_discount=0x10", "Precio inválido: &quot;0x10&quot; en «Descuento máximo»"},
      {"max_discount=99999999999999999999",
       "Precio inválido: &quot;99999999999999999999&quot; en «Descuento máximo» (máximo "
       "$1.000.000.000)"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.fields);
    const std::string form =
        std::string("name=Mal&type=percentage&value=10&is_active=on&") + c.fields;
    for (const std::string door :
         {"/admin/promotions/create", "/admin/promotions/edit/promo-10pct"}) {
      SCOPED_TRACE(door);
      Answer a = Send(port_, "POST", door, form, admin);
      EXPECT_EQ(a.status, 200) << a.body;
      EXPECT_NE(a.body.find(std::string("Error: ") + c.reason), std::string::npos) << a.body;
      EXPECT_EQ(Count("pos-mt.db", kStored), before);
      EXPECT_EQ(Texts("pos-mt.db", kPromo10).at(0), promo10);
    }
  }
  // Whole pesos with "." between thousands are taken.
  Answer saved = Send(port_, "POST", "/admin/promotions/edit/promo-10pct",
                      "name=Diez&type=percentage&value=10&is_active=on&min_amount=%24+5.000"
                      "&max_discount=1.500",
                      admin);
  EXPECT_EQ(saved.status, 303) << saved.body;
  EXPECT_EQ(Texts("pos-mt.db", kPromo10).at(0), "500000|150000|Diez");
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(std::chrono::seconds(30)));
}

TEST_F(PromotionScreensProcess, OwnersCategoryPromotionAtTheTill) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string admin = Login("username=jefa&password=clave-jefa");
  ASSERT_EQ(Send(port_, "POST", "/admin/categories/create",
                 "name=Almac%C3%A9n&role=&color=%2300aa00&icon=&sort_order=5", admin)
                .status,
            303);
  const std::string category =
      Texts("pos-mt.db", "SELECT id FROM categories WHERE name = 'Almacén'").at(0);
  for (const char* sku : {"ARR-1", "FID-1"}) {
    ASSERT_EQ(Send(port_, "POST", "/admin/products/create",
                   std::string("name=") + sku + "&sku=" + sku + "&category_id=" + category +
                       "&type=simple&price=1600&cost=0&tax_rate=19&stock=9&is_active=on",
                   admin)
                  .status,
              303);
  }
  // What the express card's "Descuento %" sends for a category scope.
  const std::string form =
      "name=Walk+15%25+almac%C3%A9n&type=percentage&value=15&category_ids=" + category +
      "&is_active=on";
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/create", form, admin).status, 303);
  const std::string id =
      Texts("pos-mt.db", "SELECT id FROM promotions WHERE name = 'Walk 15% almacén'").at(0);

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  for (const char* sku : {"ARR-1", "FID-1"}) {
    const std::string product =
        Texts("pos-mt.db", std::string("SELECT id FROM products WHERE sku = '") + sku + "'").at(0);
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + product, cashier).status, 200);
  }
  auto cart = [&] { return Send(port_, "GET", "/pos/cart", "", cashier).body; };
  EXPECT_NE(cart().find("10% Descuento General"), std::string::npos);
  EXPECT_EQ(cart().find("Walk 15%"), std::string::npos);
  const std::string panel = Send(port_, "GET", "/pos/promos", "", cashier).body;
  const size_t row = panel.find("data-promo-id=\"" + id + "\"");
  ASSERT_NE(row, std::string::npos) << panel;
  const size_t reason = panel.find("promo-none\">", row);
  ASSERT_NE(reason, std::string::npos) << panel;
  EXPECT_EQ(panel.substr(reason + 12, panel.find('<', reason) - reason - 12),
            "No aplica: otra promoción no acumulable tiene prioridad (10% Descuento General)");

  // The owner gives it the first turn: the very next cart applies it, 15 % of each line.
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/edit/" + id, form + "&priority=5", admin).status,
            303);
  const std::string now = cart();
  EXPECT_NE(now.find("Walk 15% almacén"), std::string::npos) << now;
  EXPECT_NE(now.find("-$240"), std::string::npos) << now;
  EXPECT_EQ(now.find("10% Descuento General"), std::string::npos) << now;

  // A code typed in small letters with blanks finds its promotion.
  Answer coded = Send(port_, "POST", "/pos/promo/apply", "promo_code=+descuento15+", cashier);
  EXPECT_EQ(coded.status, 200);
  EXPECT_EQ(coded.body.find("no válido"), std::string::npos) << coded.body;
  EXPECT_NE(coded.body.find("DESCUENTO15"), std::string::npos) << coded.body;
  ASSERT_EQ(Send(port_, "POST", "/pos/promo/remove", "", cashier).status, 200);

  // Another tab adds a line; this tab still shows the older cart and charges nothing.
  const std::string shown = Find(cart(), "data-cart-version=\"([0-9]+)\"");
  ASSERT_FALSE(shown.empty());
  const std::string arroz = Texts("pos-mt.db", "SELECT id FROM products WHERE sku = 'ARR-1'").at(0);
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + arroz, cashier).status, 200);
  Answer stale =
      Send(port_, "POST", "/pos/quickpay", "method=debit&cart_version=" + shown, cashier);
  EXPECT_NE(stale.body.find("El carrito cambió en otra pestaña"), std::string::npos) << stale.body;
  EXPECT_NE(stale.head.find("pos:cart-stale"), std::string::npos);
  Answer stale_pay =
      Send(port_, "POST", "/pos/pay",
           "payment_method=cash&payment_amount=100000&change_confirmed=1&cart_version=" + shown,
           cashier);
  EXPECT_NE(stale_pay.body.find("El carrito cambió en otra pestaña"), std::string::npos);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);

  const std::string current = Find(cart(), "data-cart-version=\"([0-9]+)\"");
  EXPECT_NE(current, shown);
  Answer paid =
      Send(port_, "POST", "/pos/pay",
           "payment_method=cash&payment_amount=100000&change_confirmed=1&cart_version=" + current,
           cashier);
  EXPECT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(DISTINCT sale_id) FROM applied_promotions WHERE promotion_id = '" +
                      id + "'"),
            1);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sale_items"), 2);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// Promotions given for some lines, at prices whose discounts fall on half pesos: a capped
// 10 % on snacks of $995 takes its $150 and not a peso more, and a Bebidas-only 10 % beside an
// exempt ice cream prints the VAT of the taxed lines after their own discount, on the receipt
// page and on the printed receipt alike.
TEST_F(PromotionScreensProcess, ScopedPromotionsKeepTheirBoundsAndTheirVat) {
  WriteSetup(R"(, "auth": {"root_user": "jefa", "test_cashier_pin": "1234"},)"
             R"( "printing": {"enabled": true, "receipt_printer": "Caja"})");
  ASSERT_EQ(setenv("POS_PRINT_BACKEND", "stdout", 1), 0);
  Process p = Process::Start(dir_);
  unsetenv("POS_PRINT_BACKEND");
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string admin = Login("username=jefa&password=clave-jefa");
  for (const ConsoleProduct& made : {ConsoleProduct{"SNK-A", "cat-snacks", "995", "19"},
                                     ConsoleProduct{"SNK-B", "cat-snacks", "995", "19"},
                                     ConsoleProduct{"SNK-C", "cat-snacks", "995", "19"},
                                     ConsoleProduct{"BEB-1", "cat-bebidas", "3200", "19"},
                                     ConsoleProduct{"COM-1", "cat-comida", "17400", "19"},
                                     ConsoleProduct{"HEL-EX", "cat-postres", "6000", "0"}}) {
    ASSERT_EQ(CreateConsoleProduct(port_, admin, made), 303) << made.sku;
  }
  auto only = [&](const std::string& form) {
    ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", admin).status, 303);
    ASSERT_EQ(Send(port_, "POST", "/admin/promotions/create", form, admin).status, 303);
  };
  only(
      "name=Snacks+10+tope&type=percentage&value=10&category_ids=cat-snacks&max_discount=150"
      "&is_active=on");

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  auto add = [&](const char* sku) {
    const std::string id =
        Texts("pos-mt.db", std::string("SELECT id FROM products WHERE sku = '") + sku + "'").at(0);
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + id, cashier).status, 200);
  };
  // Pays in cash and opens the sale's receipt page.
  auto pay = [&](const std::string& amount) {
    Answer paid =
        Send(port_, "POST", "/pos/pay",
             "payment_method=cash&payment_amount=" + amount + "&payment_reference=", cashier);
    EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    const std::string path = Find(paid.body, "href=\"(/pos/receipt/[^\"]+)\"");
    EXPECT_FALSE(path.empty()) << paid.body;
    return Send(port_, "GET", path, "", cashier).body;
  };
  auto span = [](const std::string& page, const std::string& cls) {
    return Find(page, "class=\"" + cls + "\">([^<]*)</span>");
  };

  for (const char* sku : {"SNK-A", "SNK-B", "SNK-C"}) add(sku);
  const std::string cart = Send(port_, "GET", "/pos/cart", "", cashier).body;
  EXPECT_NE(cart.find("$2.835"), std::string::npos) << cart;
  EXPECT_EQ(cart.find("-$51"), std::string::npos) << cart;
  const std::string capped = pay("3000");
  EXPECT_EQ(span(capped, "discount"), "-$150") << capped;
  EXPECT_EQ(span(capped, "total"), "$2.835");
  EXPECT_EQ(Count("pos-tx.db", "SELECT discount_total FROM sales"), 15000);
  EXPECT_EQ(Count("pos-tx.db", "SELECT SUM(discount_amount) FROM applied_promotions"), 15000);
  EXPECT_EQ(Count("pos-tx.db", "SELECT SUM(cart_discount_share) FROM sale_items"), 15000);

  only("name=Bebidas+10&type=percentage&value=10&category_ids=cat-bebidas&is_active=on");
  for (const char* sku : {"BEB-1", "COM-1", "HEL-EX"}) add(sku);
  const std::string scoped = pay("30000");
  EXPECT_EQ(span(scoped, "discount"), "-$320") << scoped;
  EXPECT_EQ(span(scoped, "total"), "$26.280");
  EXPECT_EQ(span(scoped, "iva"), "$3.238");
  // NETO is the taxed base; the exempt ice cream's $6.000 prints apart.
  EXPECT_EQ(span(scoped, "neto"), "$17.042");
  EXPECT_EQ(span(scoped, "exento"), "$6.000");
  // The exempt line carries none of the Bebidas discount.
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT cart_discount_share FROM sale_items WHERE product_name = 'HEL-EX'"),
            0);
  EXPECT_EQ(
      Count("pos-tx.db", "SELECT cart_discount_share FROM sale_items WHERE product_name = 'BEB-1'"),
      32000);

  // The printed receipt of the second sale says the same.
  std::string printed;
  for (int i = 0; i < 300 && printed.empty(); ++i) {
    const std::string out = p.Out();
    const size_t line = out.find("HEL-EX");  // its line on the receipt, before the order
    const size_t iva = line == std::string::npos ? line : out.find("IVA:", line);
    if (iva != std::string::npos && out.find('\n', iva) != std::string::npos) {
      printed = out.substr(iva, out.find('\n', iva) - iva);
    } else {
      std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_NE(printed.find("$3.238"), std::string::npos) << p.Out();

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// Codes at the till. A 10 % code beside a non-stackable 1+1 weighed first costs the same
// whether it comes after the lines or between them; a code is refused only for what no sale
// can meet now, which the refusal names, and held with what it needs otherwise; and the panel
// quotes a capped code with the figure that the cart and the stored sale then take.
TEST_F(PromotionScreensProcess, ACodeCostsTheSameInAnyOrderAndThePanelQuotesTheSale) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string admin = Login("username=jefa&password=clave-jefa");
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", admin).status, 303);
  std::map<std::string, std::string> product;  // by SKU
  for (auto [sku, price] : {std::pair{"UNO-A", "995"}, std::pair{"DOS-B", "2345"},
                            std::pair{"TRE-C", "1495"}, std::pair{"CUA-D", "4995"}}) {
    ASSERT_EQ(
        Send(port_, "POST", "/admin/products/create",
             std::string("name=") + sku + "&sku=" + sku + "&category_id=cat-snacks" +
                 "&type=simple&price=" + price + "&cost=0&tax_rate=19&stock=50" + "&is_active=on",
             admin)
            .status,
        303);
    product[sku] =
        Texts("pos-mt.db", std::string("SELECT id FROM products WHERE sku = '") + sku + "'").at(0);
  }
  auto promo = [&](const std::string& form) {
    ASSERT_EQ(Send(port_, "POST", "/admin/promotions/create", form + "&is_active=on", admin).status,
              303);
  };
  promo(
      "name=Uno+y+otro+gratis&type=buy_x_get_y&value=100&buy_quantity=1&get_quantity=1"
      "&priority=30&product_ids=" +
      product["UNO-A"]);
  promo("name=Diez+con+codigo&type=promo_code&value=10&promo_code=DIEZ&priority=10");

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  auto add = [&](const char* sku) {
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + product[sku], cashier).status,
              200);
  };
  auto apply = [&](const std::string& code) {
    return Send(port_, "POST", "/pos/promo/apply", "promo_code=" + code, cashier).body;
  };
  auto cart = [&] { return Send(port_, "GET", "/pos/cart", "", cashier).body; };
  auto total = [](const std::string& body) {
    return Find(body, "<span class=\"cart-total\">([^<]*)</span>");
  };
  const std::string kHeld = "promo-applied\">Código: <strong>([^<]*)</strong>";
  auto pay = [&] {
    Answer paid =
        Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=10000", cashier);
    EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  };

  // The lines first, then the code.
  add("UNO-A");
  add("UNO-A");
  add("DOS-B");
  std::string coded = apply("DIEZ");
  EXPECT_EQ(coded.find("no aplica"), std::string::npos) << coded;
  EXPECT_EQ(total(coded), "$2.906");
  pay();
  // One unit and the other line, the code, then the second unit.
  add("UNO-A");
  add("DOS-B");
  coded = apply("DIEZ");
  EXPECT_EQ(coded.find("no aplica"), std::string::npos) << coded;
  add("UNO-A");
  EXPECT_EQ(total(cart()), "$2.906");
  pay();
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM sales WHERE total = 290600 AND discount_total = 142900"),
            2);

  // A code used as often as it may be: once, then refused.
  promo("name=Una+vez&type=promo_code&value=5&promo_code=UNAVEZ&usage_limit=1");
  add("UNO-A");
  add("UNO-A");
  add("DOS-B");
  EXPECT_EQ(Find(apply("UNAVEZ"), kHeld), "UNAVEZ");
  pay();

  // A day that is neither today nor tomorrow, and an hour two hours from now.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int iso_today = local.tm_wday == 0 ? 7 : local.tm_wday;
  const int other_day = (iso_today + 1) % 7 + 1;
  static const char* const kDay[] = {"", "Lun", "Mar", "Mié", "Jue", "Vie", "Sáb", "Dom"};
  auto clock = [&](int hours_on) {
    char buf[16];
    snprintf(buf, sizeof buf, "%02d:%02d", (local.tm_hour + hours_on) % 24, local.tm_min);
    return std::string(buf);
  };
  // Refused only for what no sale made now can meet; what the sale can still meet is held on
  // the cart, which says what it needs.
  struct Typed {
    std::string code, form, refused, needs;
  };
  const std::vector<Typed> typed = {
      {"OTRODIA", "&days_of_week=" + std::to_string(other_day),
       std::string("vale solo los días ") + kDay[other_day], ""},
      {"OTRAHORA", "&time_start=" + clock(2) + "&time_end=" + clock(3),
       "vale solo de " + clock(2) + " a " + clock(3), ""},
      {"UNAVEZ", "", "ya alcanzó su límite de 1 uso", ""},
      {"MINIMO", "&min_amount=50000", "", "requiere una compra mínima de $50.000"},
      {"POSTRES", "&applies_to=items&category_ids=cat-postres", "",
       "ningún producto del carro está entre sus productos o categorías"},
      {"VIP", "&require_vip=on", "", "es solo para clientes VIP"},
  };
  add("UNO-A");
  add("UNO-A");
  add("DOS-B");
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.code);
    if (t.code != "UNAVEZ") {
      promo("name=" + t.code + "&type=promo_code&value=10&promo_code=" + t.code + t.form);
    }
    const std::string answer = apply(t.code);
    const std::string now_cart = cart();
    if (!t.refused.empty()) {
      EXPECT_NE(answer.find("El código " + t.code + " no aplica a este carro: " + t.refused),
                std::string::npos)
          << answer;
      EXPECT_EQ(Find(now_cart, kHeld), "");
    } else {
      EXPECT_EQ(answer.find("no aplica"), std::string::npos) << answer;
      EXPECT_EQ(Find(now_cart, kHeld), t.code);
      EXPECT_EQ(Find(now_cart, "promo-needs\">([^<]*)<"), t.needs);
      ASSERT_EQ(Send(port_, "POST", "/pos/promo/remove", "", cashier).status, 200);
    }
    EXPECT_EQ(total(now_cart), "$3.340");  // only the 1+1
  }
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/clear", "", cashier).status, 200);

  // A 15 % code for items capped at $150: $150 on each of three lines, in the panel, the cart
  // and the stored sale alike.
  promo(
      "name=Quince+tope&type=promo_code&value=15&promo_code=QUINCE&applies_to=items"
      "&max_discount=150");
  const std::string quince =
      Texts("pos-mt.db", "SELECT id FROM promotions WHERE promo_code = 'QUINCE'").at(0);
  add("TRE-C");
  add("DOS-B");
  add("CUA-D");
  const std::string panel = Send(port_, "GET", "/pos/promos", "", cashier).body;
  const size_t row = panel.find("data-promo-id=\"" + quince + "\"");
  ASSERT_NE(row, std::string::npos) << panel;
  EXPECT_EQ(Find(panel.substr(row), "promo-saving\">([^<]*)<"), "-$450");
  const std::string capped = apply("QUINCE");
  EXPECT_NE(capped.find("Descuento (QUINCE)</span><span>-$450"), std::string::npos) << capped;
  EXPECT_EQ(total(capped), "$8.385");
  pay();
  EXPECT_EQ(Count("pos-tx.db", "SELECT discount_total FROM sales WHERE total = 838500"), 45000);
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT SUM(discount_amount) FROM applied_promotions WHERE "
                  "promotion_id = '" +
                      quince + "'"),
            45000);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// The issue's three codes typed first on an emptied cart, between the lines and after them:
// each costs one price in every order, in the cart and in the stored sale; typed first, the
// cart holds it with what it still needs. And the panel quotes an automatic 10 % on a $995
// line as the cart charges it.
TEST_F(PromotionScreensProcess, ACodeTypedFirstCostsWhatItCostsLast) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string admin = Login("username=jefa&password=clave-jefa");
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", admin).status, 303);
  ASSERT_EQ(CreateConsoleProduct(port_, admin, {"PAN-UNO", "cat-snacks", "1340", "19"}), 303);
  ASSERT_EQ(CreateConsoleProduct(port_, admin, {"JUGO-DOS", "cat-bebidas", "2000", "19"}), 303);
  ASSERT_EQ(CreateConsoleProduct(port_, admin, {"GALLETA", "cat-snacks", "995", "19"}), 303);
  auto id_of = [&](const std::string& sku) {
    return Texts("pos-mt.db", "SELECT id FROM products WHERE sku = '" + sku + "'").at(0);
  };
  const std::string pan = id_of("PAN-UNO"), jugo = id_of("JUGO-DOS");
  auto promo = [&](const std::string& form) {
    ASSERT_EQ(Send(port_, "POST", "/admin/promotions/create", form + "&is_active=on", admin).status,
              303);
  };
  promo("name=Diez&type=promo_code&value=10&promo_code=DIEZ");
  promo("name=Cinco+sobre+dos+mil&type=promo_code&value=5&promo_code=MIN2000&min_amount=2000");
  promo(
      "name=Snacks+diez&type=promo_code&value=10&promo_code=SNACKS&applies_to=items"
      "&category_ids=cat-snacks");

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  auto post = [&](const std::string& path, const std::string& form) {
    Answer a = Send(port_, "POST", path, form, cashier);
    EXPECT_EQ(a.status, 200) << path << a.body;
    return a.body;
  };
  auto total = [](const std::string& body) {
    return Find(body, "<span class=\"cart-total\">([^<]*)</span>");
  };
  struct Code {
    const char* code;
    const char* total;           // $3.340 of lines, in every order
    const char* needs_on_empty;  // beside the code typed on the emptied cart
  };
  const Code codes[] = {
      {"DIEZ", "$3.006", ""},
      {"MIN2000", "$3.173", "requiere una compra mínima de $2.000"},
      {"SNACKS", "$3.206", "ningún producto del carro está entre sus productos o categorías"},
  };
  int64_t sold = 0;
  for (const Code& c : codes) {
    for (int at = 0; at <= 2; ++at) {  // the code typed before line `at`
      SCOPED_TRACE(std::string(c.code) + " typed before line " + std::to_string(at));
      for (int line = 0; line <= 2; ++line) {
        if (line == at) {
          const std::string answer = post("/pos/promo/apply", std::string("promo_code=") + c.code);
          EXPECT_EQ(answer.find("alert-error"), std::string::npos) << answer;
          EXPECT_EQ(Find(answer, "promo-applied\">Código: <strong>([^<]*)</strong>"), c.code);
          if (at == 0) {
            EXPECT_EQ(Find(answer, "promo-needs\">([^<]*)<"), c.needs_on_empty);
          }
        }
        if (line < 2) post("/pos/cart/add", "product_id=" + (line == 0 ? pan : jugo));
      }
      EXPECT_EQ(total(Send(port_, "GET", "/pos/cart", "", cashier).body), c.total);
      const std::string paid = post("/pos/pay", "payment_method=cash&payment_amount=5000");
      EXPECT_NE(paid.find("alert-success"), std::string::npos) << paid;
      ++sold;
    }
    const std::string pesos = std::string(c.total).substr(1);
    const int64_t cents = std::stoll(pesos.substr(0, 1) + pesos.substr(2)) * 100;
    EXPECT_EQ(
        Count("pos-tx.db", "SELECT COUNT(*) FROM sales WHERE total = " + std::to_string(cents)), 3)
        << c.code;
  }
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), sold);

  // The panel's "Ahorro" of an automatic 10 % on a $995 line is the cart's row: $100.
  promo("name=Diez+general&type=percentage&value=10");
  post("/pos/cart/add", "product_id=" + id_of("GALLETA"));
  const std::string general =
      Texts("pos-mt.db", "SELECT id FROM promotions WHERE name = 'Diez general'").at(0);
  const std::string panel = Send(port_, "GET", "/pos/promos", "", cashier).body;
  const size_t row = panel.find("data-promo-id=\"" + general + "\"");
  ASSERT_NE(row, std::string::npos) << panel;
  EXPECT_EQ(Find(panel.substr(row), "promo-saving\">([^<]*)<"), "-$100");
  const std::string cart = Send(port_, "GET", "/pos/cart", "", cashier).body;
  EXPECT_NE(cart.find("Diez general</span><span>-$100</span>"), std::string::npos) << cart;
  EXPECT_EQ(total(cart), "$895");
  EXPECT_NE(post("/pos/pay", "payment_method=cash&payment_amount=1000").find("alert-success"),
            std::string::npos);
  EXPECT_EQ(Count("pos-tx.db", "SELECT discount_total FROM sales WHERE total = 89500"), 10000);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// The panel shows what the cart takes: a 4 % promotion that also carries a code is "Auto"
// before the code and applied through it after, with the same saving the cart's discount row
// shows. And a promotion only for VIP customers goes to the sales of a customer marked VIP in
// the console, read as the sale is priced: not to a sale without a customer, nor to one whose
// customer is not marked, until the console marks them.
TEST_F(PromotionScreensProcess, ThePanelShowsWhatTheCartTakesAndVipCustomersGetTheirPromotions) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string admin = Login("username=jefa&password=clave-jefa");
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", admin).status, 303);
  ASSERT_EQ(CreateConsoleProduct(port_, admin, {"LIBRO", "cat-snacks", "8950", "19"}), 303);
  auto id_of = [&](const std::string& table, const std::string& where) {
    return Texts("pos-mt.db", "SELECT id FROM " + table + " WHERE " + where).at(0);
  };
  const std::string libro = id_of("products", "sku = 'LIBRO'");
  auto promo = [&](const std::string& form) {
    ASSERT_EQ(Send(port_, "POST", "/admin/promotions/create", form + "&is_active=on", admin).status,
              303);
  };
  promo("name=Libro+cuatro&type=percentage&value=4&promo_code=LIBRO4&priority=10");
  const std::string cuatro = id_of("promotions", "promo_code = 'LIBRO4'");

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  auto add = [&] {
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + libro, cashier).status, 200);
  };
  auto row = [&](const std::string& promotion_id) {
    const std::string panel = Send(port_, "GET", "/pos/promos", "", cashier).body;
    const size_t at = panel.find("data-promo-id=\"" + promotion_id + "\"");
    if (at == std::string::npos) return std::string();
    const size_t start = panel.rfind("<tr", at);
    return panel.substr(start, panel.find("</tr>", at) - start);
  };
  auto pay = [&] {
    Answer paid =
        Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=20000", cashier);
    EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  };

  add();
  std::string before = row(cuatro);
  EXPECT_EQ(Find(before, "promo-saving\">([^<]*)<"), "-$358") << before;
  EXPECT_NE(before.find("✓ Auto"), std::string::npos) << before;
  const std::string coded =
      Send(port_, "POST", "/pos/promo/apply", "promo_code=LIBRO4", cashier).body;
  EXPECT_NE(coded.find("Descuento (LIBRO4)</span><span>-$358"), std::string::npos) << coded;
  std::string after = row(cuatro);
  EXPECT_EQ(Find(after, "promo-saving\">([^<]*)<"), "-$358") << after;
  EXPECT_NE(after.find("✓ Por código"), std::string::npos) << after;
  EXPECT_EQ(after.find("No aplica"), std::string::npos) << after;
  pay();
  EXPECT_EQ(Count("pos-tx.db", "SELECT discount_total FROM sales WHERE total = 859200"), 35800);
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/delete/" + cuatro, "", admin).status, 303);

  promo("name=Solo+VIP&type=percentage&value=10&require_vip=on");
  const std::string vip = id_of("promotions", "name = 'Solo VIP'");
  ASSERT_EQ(Send(port_, "POST", "/admin/customers/create",
                 "name=Cliente+Comun&tax_id=11111111-1&email=comun%40ejemplo.cl", admin)
                .status,
            303);
  const std::string comun = id_of("customers", "name = 'Cliente Comun'");
  auto granted = [&] {
    return Count("pos-tx.db",
                 "SELECT COUNT(*) FROM applied_promotions a JOIN sales s ON "
                 "s.id = a.sale_id WHERE a.promotion_id = '" +
                     vip + "' AND s.total = 805500");
  };
  struct Sale {
    const char* name;
    std::string customer_id, customer_name;
    bool gets_it;
  };
  const std::vector<Sale> sales = {
      {"no customer", "", "", false},
      {"a customer not marked VIP", comun, "Cliente Comun", false},
      {"the demo's VIP customer", "cust-001", "Cliente VIP Demo", true},
  };
  int64_t want = 0;
  for (const Sale& s : sales) {
    SCOPED_TRACE(s.name);
    add();
    if (!s.customer_id.empty()) {
      ASSERT_EQ(Send(port_, "POST", "/pos/cart/customer",
                     "customer_id=" + s.customer_id + "&customer_name=" + s.customer_name, cashier)
                    .status,
                200);
    }
    const std::string shown = row(vip);
    EXPECT_NE(shown.find(s.gets_it ? "promo-status-auto" : "promo-status-ineligible"),
              std::string::npos)
        << shown;
    EXPECT_EQ(Find(shown, "promo-saving\">([^<]*)<"), s.gets_it ? "-$895" : "") << shown;
    pay();
    if (s.gets_it) ++want;
    EXPECT_EQ(granted(), want);
  }
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM sales WHERE customer_id = 'cust-001' AND "
                  "total = 805500 AND discount_total = 89500"),
            1);

  // Marked VIP in the console while their cart is open: the sale is priced with the mark.
  add();
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/customer",
                 "customer_id=" + comun + "&customer_name=Cliente+Comun", cashier)
                .status,
            200);
  ASSERT_EQ(Send(port_, "POST", "/admin/customers/edit/" + comun,
                 "name=Cliente+Comun&tax_id=11111111-1&email=comun%40ejemplo.cl&is_vip=on", admin)
                .status,
            303);
  pay();
  EXPECT_EQ(granted(), want + 1);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales WHERE customer_id = '" + comun +
                                   "' AND total = 805500"),
            1);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// A back-office change under an open cart: the screen that showed the old total charges nothing
// and is told what changed, by every way of paying; drawn anew it charges the new total. A
// product or a cup's base switched off is refused when added or chosen; a line already in the
// cart keeps what it had.
TEST_F(PromotionScreensProcess, ABackOfficeChangeIsToldBeforeTheSaleIsCharged) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string admin = Login("username=jefa&password=clave-jefa");
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", admin).status, 303);
  ASSERT_EQ(CreateConsoleProduct(port_, admin, {"SANDWICH", "cat-comida", "4500", "19"}), 303);
  ASSERT_EQ(CreateConsoleProduct(port_, admin, {"AGUA", "cat-bebidas", "800", "19"}), 303);
  auto id_of = [&](const std::string& table, const std::string& where) {
    return Texts("pos-mt.db", "SELECT id FROM " + table + " WHERE " + where).at(0);
  };
  const std::string sandwich = id_of("products", "sku = 'SANDWICH'");
  const std::string agua = id_of("products", "sku = 'AGUA'");
  const std::string kGeneral = "name=10%25+Descuento+General&type=percentage&priority=10";
  ASSERT_EQ(
      Send(port_, "POST", "/admin/promotions/create", kGeneral + "&value=10&is_active=on", admin)
          .status,
      303);
  // The demo's promotion of that name is off: ours is the one on.
  const std::string general =
      id_of("promotions", "name = '10% Descuento General' AND is_active = 1");
  auto edit_general = [&](const std::string& form) {
    ASSERT_EQ(
        Send(port_, "POST", "/admin/promotions/edit/" + general, kGeneral + form, admin).status,
        303);
  };

  const std::string cashier = Login("username=Cajero+Prueba&password=1234");
  ASSERT_EQ(
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
      200);
  auto screen = [&] { return Send(port_, "GET", "/pos/cart", "", cashier).body; };
  auto version = [](const std::string& body) {
    return Find(body, "data-cart-version=\"([0-9]+)\"");
  };
  auto total = [](const std::string& body) {
    return Find(body, "<span class=\"cart-total\">([^<]*)</span>");
  };
  int64_t sales = 0;
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* shown_total;
    const char* said;
    const char* pay;  // the door: a /pos/quickpay method, or a /pos/pay form
    std::string form;
  };
  const std::vector<Case> cases = {
      {"switched off, one tap", [&] { edit_general("&value=10"); }, "$4.050",
       "La promoción 10% Descuento General ya no aplica: el total es ahora $4.500", "debit", ""},
      {"switched on again, the cash form opened", [&] { edit_general("&value=10&is_active=on"); },
       "$4.500", "La promoción 10% Descuento General ahora aplica: el total es ahora $4.050",
       "cash", ""},
      {"raised to 50 %, the cash form confirmed", [&] { edit_general("&value=50&is_active=on"); },
       "$4.050", "La promoción 10% Descuento General cambió: el total es ahora $2.250", nullptr,
       "payment_method=cash&payment_amount=5000"},
      {"deleted, Pago mixto",
       [&] {
         ASSERT_EQ(Send(port_, "POST", "/admin/promotions/delete/" + general, "", admin).status,
                   303);
       },
       "$2.250", "La promoción 10% Descuento General ya no aplica: el total es ahora $4.500",
       nullptr, "payment_method=cash&payment_amount=1000&payment_method=debit&payment_amount=1250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + sandwich, cashier).status, 200);
    const std::string shown = screen();
    EXPECT_EQ(total(shown), c.shown_total);
    const std::string v = version(shown);
    c.change();
    Answer refused =
        c.pay
            ? Send(port_, "POST",
                   std::string("/pos/quickpay?method=") + c.pay + "&cart_version=" + v, "", cashier)
            : Send(port_, "POST", "/pos/pay", c.form + "&cart_version=" + v, cashier);
    EXPECT_NE(refused.body.find(c.said), std::string::npos) << refused.body;
    EXPECT_NE(refused.head.find("pos:cart-stale"), std::string::npos) << refused.head;
    EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), sales);
    // Drawn anew, the screen shows the new total, and a one tap from it charges that.
    const std::string fresh = screen();
    const std::string now = Find(c.said, "ahora (\\$[0-9.]+)$");
    EXPECT_EQ(total(fresh), now);
    Answer paid = Send(port_, "POST", "/pos/quickpay?method=debit&cart_version=" + version(fresh),
                       "", cashier);
    ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    ++sales;
    const std::string digits = now.substr(1, 1) + now.substr(3);
    EXPECT_EQ(Count("pos-tx.db", "SELECT total FROM sales ORDER BY folio_number DESC LIMIT 1"),
              std::stoll(digits) * 100);
  }

  // A held code's promotion deleted: the cart shows the code no longer valid, and the stale
  // screen is told.
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/create",
                 "name=Quince&type=promo_code&value=15&promo_code=QUINCE&is_active=on", admin)
                .status,
            303);
  ASSERT_EQ(Send(port_, "POST", "/pos/promo/apply", "promo_code=QUINCE", cashier).status, 200);
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + sandwich, cashier).status, 200);
  const std::string coded = screen();
  EXPECT_EQ(total(coded), "$3.825");
  ASSERT_EQ(Send(port_, "POST",
                 "/admin/promotions/delete/" + id_of("promotions", "name = 'Quince'"), "", admin)
                .status,
            303);
  Answer stale =
      Send(port_, "POST", "/pos/quickpay?method=debit&cart_version=" + version(coded), "", cashier);
  EXPECT_NE(stale.body.find("La promoción Quince ya no aplica: el total es ahora $4.500"),
            std::string::npos)
      << stale.body;
  const std::string gone = screen();
  EXPECT_EQ(Find(gone, "promo-needs\">([^<]*)<"), "ya no es válido");
  ASSERT_EQ(Send(port_, "POST", "/pos/promo/remove", "", cashier).status, 200);

  // A product switched off after its tile was drawn: refused by name; the line already in the
  // cart keeps its price and sells.
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + agua, cashier).status, 200);
  ASSERT_EQ(Send(port_, "POST", "/admin/products/edit/" + agua,
                 "name=AGUA&sku=AGUA&category_id=cat-bebidas&type=simple&price=900&cost=0"
                 "&tax_rate=19",
                 admin)
                .status,
            303);
  Answer tile = Send(port_, "POST", "/pos/cart/add", "product_id=" + agua, cashier);
  EXPECT_NE(tile.body.find("cart-notice\" role=\"status\">Producto no disponible: AGUA<"),
            std::string::npos)
      << tile.body;
  EXPECT_EQ(total(tile.body), "$5.300");  // the Sándwich and the one Agua at $800

  // The cup's base switched off while its assistant shows it: refused by name, nothing chosen.
  Answer started =
      Send(port_, "POST", "/pos/compose/start?product_id=prod-vaso-grande", "", cashier);
  ASSERT_NE(started.head.find("pos:assistant-open"), std::string::npos) << started.body;
  const std::string assistant = Find(started.body, "assistant_id=([^&\"]+)");
  EXPECT_NE(started.body.find("prod-base-crema"), std::string::npos);
  ASSERT_EQ(Send(port_, "POST", "/admin/products/edit/prod-base-crema",
                 "name=Crema&sku=BAS-001&category_id=cat-bases&type=simple&price=0&cost=0"
                 "&tax_rate=0",
                 admin)
                .status,
            303);
  Answer chosen = Send(port_, "POST", "/pos/assistant/select",
                       "assistant_id=" + assistant + "&step=0&product_id=prod-base-crema", cashier);
  EXPECT_NE(chosen.body.find("Producto no disponible: Crema"), std::string::npos) << chosen.body;
  EXPECT_EQ(chosen.body.find("data-product-id=\"prod-base-crema\""), std::string::npos);
  ASSERT_EQ(Send(port_, "POST", "/pos/assistant/cancel", "", cashier).status, 200);

  Answer paid = Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=6000", cashier);
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_EQ(Count("pos-tx.db", "SELECT total FROM sales ORDER BY folio_number DESC LIMIT 1"),
            530000);
  EXPECT_EQ(
      Count("pos-tx.db", "SELECT unit_price FROM sale_items WHERE product_id = '" + agua + "'"),
      80000);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

}  // namespace
}  // namespace pos::process
