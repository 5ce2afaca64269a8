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

std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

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
  Answer paid =
      Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=100000", cashier);
  EXPECT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales WHERE discount_total > 0"), 1);
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(*) FROM applied_promotions WHERE promotion_id = '" + id + "'"),
            1);

  // Through the file and back: importing creates a second one.
  Answer file = Send(port_, "GET", "/admin/promotions/export?id=" + id, "", admin);
  ASSERT_EQ(file.status, 200);
  EXPECT_NE(file.head.find("promo-quince-por-ciento.json"), std::string::npos);
  Answer imported =
      Send(port_, "POST", "/admin/promotions/import", "import_json=" + Escape(file.body), admin);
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
  Answer test =
      Send(port_, "POST", "/admin/ai-models/test",
           "endpoint=" + Escape(model_.BaseURL()) + "&deployment=claude-x&prompt=Capital", admin);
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
                       "&type=simple&price=1600&cost=0&tax_rate=1900&stock=9&is_active=on",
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
           "payment_method=cash&payment_amount=100000&cart_version=" + shown, cashier);
  EXPECT_NE(stale_pay.body.find("El carrito cambió en otra pestaña"), std::string::npos);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);

  const std::string current = Find(cart(), "data-cart-version=\"([0-9]+)\"");
  EXPECT_NE(current, shown);
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=100000&cart_version=" + current, cashier);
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
  for (const ConsoleProduct& made : {ConsoleProduct{"SNK-A", "cat-snacks", "995", "1900"},
                                     ConsoleProduct{"SNK-B", "cat-snacks", "995", "1900"},
                                     ConsoleProduct{"SNK-C", "cat-snacks", "995", "1900"},
                                     ConsoleProduct{"BEB-1", "cat-bebidas", "3200", "1900"},
                                     ConsoleProduct{"COM-1", "cat-comida", "17400", "1900"},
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
// whether it comes after the lines or between them; a code is refused only for one of its own
// conditions, which the refusal names; and the panel quotes a capped code with the figure that
// the cart and the stored sale then take.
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
                 "&type=simple&price=" + price + "&cost=0&tax_rate=1900&stock=50" + "&is_active=on",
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
  struct Refusal {
    std::string code, form, said;
  };
  const std::vector<Refusal> refusals = {
      {"MINIMO", "&min_amount=50000",
       "requiere una compra mínima de $50.000 (el carro suma $4.335)"},
      {"POSTRES", "&applies_to=items&category_ids=cat-postres",
       "ningún producto del carro está entre sus productos o categorías"},
      {"OTRODIA", "&days_of_week=" + std::to_string(other_day),
       std::string("vale solo los días ") + kDay[other_day]},
      {"OTRAHORA", "&time_start=" + clock(2) + "&time_end=" + clock(3),
       "vale solo de " + clock(2) + " a " + clock(3)},
      {"VIP", "&require_vip=on", "es solo para clientes VIP"},
      {"UNAVEZ", "", "ya alcanzó su límite de 1 uso"},
  };
  add("UNO-A");
  add("UNO-A");
  add("DOS-B");
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.code);
    if (r.code != "UNAVEZ") {
      promo("name=" + r.code + "&type=promo_code&value=10&promo_code=" + r.code + r.form);
    }
    const std::string refused = apply(r.code);
    EXPECT_NE(refused.find("El código " + r.code + " no aplica a este carro: " + r.said),
              std::string::npos)
        << refused;
    const std::string now_cart = cart();
    EXPECT_EQ(Find(now_cart, kHeld), "");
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

}  // namespace
}  // namespace pos::process
