// What the cashier last saw is what is charged, through the real executable on a till in
// America/Santiago: a promotion's hour that ends (and another's that begins) while the cart is
// on screen, on a promotion clock the test sets, refuses the payment from that screen, charges
// nothing and says what changed; the total shown anew sells. A catalogue import that takes a
// line out of the open cart says so in the cart drawn next and in the refusal of the payment
// from the screen that showed the line. Refusals name the paid method's own total; a method
// gone while its form is open names itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

// Tomorrow in the local zone at `hour_minute` and 5 s: after anything the test stores now (a
// promotion valid from its creation), as a line of the till's test clock file.
std::string TomorrowAt(const std::string& hour_minute) {
  const time_t t = time(nullptr) + 24 * 3600;
  struct tm local {};
  localtime_r(&t, &local);
  char buf[32];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %s:05", local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday, hour_minute.c_str());
  return buf;
}

class ShownTotalProcess : public ConsoleFolder {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::setenv("TZ", "America/Santiago", 1);  // the executable inherits it
    tzset();
    ConsoleFolder::SetUp();
    // The promotions' clock is the one this test sets (until set, the system's).
    clock_file_ = dir_ / "clock.txt";
    ::setenv("POS_TEST_CLOCK_FILE", clock_file_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("POS_TEST_CLOCK_FILE");
    ConsoleFolder::TearDown();
    if (old_tz_)
      ::setenv("TZ", old_tz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    tzset();
  }
  void OpenShift(const std::string& cashier) {
    ASSERT_EQ(
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier).status,
        200);
  }
  static std::string Version(const std::string& body) {
    return Find(body, "data-cart-version=\"([0-9]+)\"");
  }
  static std::string Total(const std::string& body) {
    return Find(body, "<span class=\"cart-total\">([^<]*)</span>");
  }
  int64_t Sales() { return Count("pos-tx.db", "SELECT COUNT(*) FROM sales"); }
  // Sets the till's promotion clock to `plain` ("2006-01-02 15:04:05", local time).
  void SetClock(const std::string& plain) {
    const fs::path next = clock_file_.string() + ".next";
    std::ofstream(next) << plain << "\n";
    fs::rename(next, clock_file_);  // whole, never half written
  }

  fs::path clock_file_;

 private:
  std::optional<std::string> old_tz_;
};

TEST_F(ShownTotalProcess, AnHourThatEndsWhileTheCartIsShownIsToldNotCharged) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string root = Login("root", kRootPassword);
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", root).status, 303);
  ASSERT_EQ(CreateConsoleProduct(port_, root, {"SANDWICH", "cat-comida", "4500", "19"}), 303);
  const std::string sandwich =
      Texts("pos-mt.db", "SELECT id FROM products WHERE sku = 'SANDWICH'").at(0);
  const std::string cashier = Login("Cajero Prueba", "1234");
  OpenShift(cashier);
  if (HasFatalFailure()) return;

  // "E Ventana" holds 14:30 only; "E Abre" 14:31 only. The till reads 14:30:05.
  auto window = [&](const std::string& name, int percent, const std::string& at) {
    const std::string form = "name=" + name + "&type=percentage&value=" + std::to_string(percent) +
                             "&priority=10&time_start=" + at + "&time_end=" + at + "&is_active=on";
    ASSERT_EQ(Send(port_, "POST", "/admin/promotions/create", form, root).status, 303);
  };
  window("E+Ventana", 10, "14:30");
  window("E+Abre", 20, "14:31");
  if (HasFatalFailure()) return;
  SetClock(TomorrowAt("14:30"));

  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + sandwich, cashier).status, 200);
  const std::string shown = Send(port_, "GET", "/pos/cart", "", cashier).body;
  ASSERT_EQ(Total(shown), "$4.050") << shown;
  // The one-tap button carries the total it shows.
  EXPECT_NE(shown.find("data-method=\"debit\""), std::string::npos);
  EXPECT_NE(shown.find("data-total=\"4050\""), std::string::npos) << shown;
  const std::string version = Version(shown);
  const std::string cash_form =
      Send(port_, "POST", "/pos/quickpay?method=cash&cart_version=" + version, "", cashier).body;
  EXPECT_NE(cash_form.find("name=\"shown_total\" value=\"4050\""), std::string::npos) << cash_form;

  // The minute passes with the cart on screen.
  SetClock(TomorrowAt("14:31"));

  const std::string said =
      "La promoción E Ventana ya no aplica, la promoción E Abre ahora aplica: el total es ahora "
      "$3.600";
  struct Door {
    const char* name;
    std::string path;
    std::string form;
  };
  const Door doors[] = {
      {"one tap", "/pos/quickpay?method=debit", "shown_total=4050&cart_version=" + version},
      {"the cash form", "/pos/pay",
       "payment_method=cash&payment_reference=&payment_amount=10000&shown_total=4050&cart_"
       "version=" +
           version},
  };
  for (const Door& d : doors) {
    SCOPED_TRACE(d.name);
    Answer refused = Send(port_, "POST", d.path, d.form, cashier);
    EXPECT_NE(refused.body.find(said), std::string::npos) << refused.body;
    EXPECT_NE(refused.head.find("pos:cart-stale"), std::string::npos) << refused.head;
    EXPECT_EQ(Sales(), 0);
  }
  // Drawn again, the cart shows the new total; paid from it, that is what is stored.
  const std::string fresh = Send(port_, "GET", "/pos/cart", "", cashier).body;
  EXPECT_EQ(Total(fresh), "$3.600");
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_reference=&payment_amount=10000&shown_total=3600"
                     "&cart_version=" +
                         Version(fresh),
                     cashier);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_EQ(Count("pos-tx.db", "SELECT total FROM sales"), 360000);
  EXPECT_EQ(Count("pos-tx.db", "SELECT change_given FROM payments"), 640000);
}

// The catalogue tables of an import: one category and the products given (id, name, price in
// pesos); no promotions.
std::string Catalogue(const std::string& version,
                      const std::vector<std::tuple<std::string, std::string, int>>& products) {
  std::string list;
  for (const auto& [id, name, pesos] : products) {
    list += (list.empty() ? "" : ", ") + std::string(R"({"id": ")") + id +
            R"(", "category_id": "cat-b", "sku": ")" + id + R"(", "name": ")" + name +
            R"(", "price": )" + std::to_string(pesos * 100) + R"(, "is_active": 1})";
  }
  return R"({"meta": {"version": "1", "source": "queltpos-catalog", "catalog_version": ")" +
         version + R"("}, "tables": {"categories": [{"id": "cat-b", "name": "Bultos",)" +
         R"( "is_active": 1}], "products": [)" + list + R"(], "promotions": []}})";
}

TEST_F(ShownTotalProcess, AnImportThatTakesALineOutSaysSoInTheCartAndAtThePayment) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string root = Login("root", kRootPassword);
  auto import = [&](const std::string& dump) {
    Answer a = SendMultipart(port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}}, "file",
                             "catalogo.json", dump, root);
    ASSERT_EQ(a.status, 303) << a.body;
    ASSERT_TRUE(RedirectMessage(a).starts_with("Pull aplicado")) << RedirectMessage(a);
  };
  import(Catalogue("v-1", {{"p-1", "P1 LIBRO", 2345}, { "p-2", "P2 CAT", 3000 }}));
  if (HasFatalFailure()) return;
  const std::string cashier = Login("Cajero Prueba", "1234");
  OpenShift(cashier);
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=p-1", cashier).status, 200);
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=p-2", cashier).status, 200);
  const std::string shown = Send(port_, "GET", "/pos/cart", "", cashier).body;
  ASSERT_EQ(Total(shown), "$5.345") << shown;

  import(Catalogue("v-2", {{ "p-1", "P1 LIBRO", 2345 }}));
  if (HasFatalFailure()) return;
  // As the page's HTML writes it.
  const std::string said =
      "Se quitó del carrito &quot;P2 CAT&quot; (ya no está en el catálogo): el total es ahora "
      "$2.345";
  // The cart drawn next says it, once.
  const std::string next = Send(port_, "GET", "/pos/cart", "", cashier).body;
  EXPECT_NE(next.find("cart-notice\" role=\"status\">" + said), std::string::npos) << next;
  EXPECT_EQ(Total(next), "$2.345");
  EXPECT_EQ(Send(port_, "GET", "/pos/cart", "", cashier).body.find("cart-notice"),
            std::string::npos);
  // The payment from the screen that showed the line names it, not another tab.
  Answer refused = Send(port_, "POST", "/pos/quickpay?method=debit",
                        "shown_total=5345&cart_version=" + Version(shown), cashier);
  EXPECT_NE(refused.body.find(said), std::string::npos) << refused.body;
  EXPECT_EQ(refused.body.find("otra pestaña"), std::string::npos) << refused.body;
  EXPECT_EQ(Sales(), 0);
  Answer paid = Send(port_, "POST", "/pos/quickpay?method=debit",
                     "shown_total=2345&cart_version=" + Version(next), cashier);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_EQ(Count("pos-tx.db", "SELECT total FROM sales"), 234500);
}

// The refusal speaks in the figures of the method being paid, whatever moved the cart: with the
// debit's own promotion, a one tap on "Débito" from a screen drawn before an import, a console
// change or a use limit is told the total Débito charges now and each promotion that stopped or
// started to apply; the cart drawn again shows that figure on its button, and it is what a
// payment from it charges.
TEST_F(ShownTotalProcess, ARefusalNamesTheTotalOfTheMethodBeingPaid) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string root = Login("root", kRootPassword);
  auto console = [&](const std::string& path, const std::string& form) {
    Answer a = Send(port_, "POST", path, form, root);
    ASSERT_EQ(a.status, 303) << path << ": " << a.body;
  };
  console("/admin/promotions/deactivate-all", "");
  console("/admin/promotions/create",
          "name=5%25+Descuento+D%C3%A9bito&type=payment_method&value=5&payment_method=debit"
          "&is_active=on");
  // The import carries no promotions table: the promotions stay as they are.
  auto import = [&](const std::string& dump) {
    std::string body = dump;
    body.replace(body.find(R"(, "promotions": [])"), 18, "");
    Answer a = SendMultipart(port_, "/admin/pull/catalog-import", {{"confirm", "PULL"}}, "file",
                             "catalogo.json", body, root);
    ASSERT_EQ(a.status, 303) << a.body;
    ASSERT_TRUE(RedirectMessage(a).starts_with("Pull aplicado")) << RedirectMessage(a);
  };
  import(Catalogue("v-1", {{"p-1", "P1 LIBRO", 2000}, { "p-2", "P2 CAT", 3000 }}));
  if (HasFatalFailure()) return;
  const std::string cashier = Login("Cajero Prueba", "1234");
  OpenShift(cashier);
  if (HasFatalFailure()) return;
  auto debit_total = [](const std::string& body) {
    return Find(body, "data-method=\"debit\"[^>]*data-total=\"([0-9]+)\"");
  };
  // A one tap on Débito from `shown`: refused with `said`; the cart drawn again shows `now` on
  // the button, and paying it with Débito from there stores it.
  int64_t sales = 0;
  auto refused_then_paid = [&](const std::string& shown, const std::string& said,
                               const std::string& now) {
    Answer refused =
        Send(port_, "POST", "/pos/quickpay?method=debit",
             "shown_total=" + debit_total(shown) + "&cart_version=" + Version(shown), cashier);
    EXPECT_NE(refused.body.find(said), std::string::npos) << refused.body;
    EXPECT_NE(refused.head.find("pos:cart-stale"), std::string::npos) << refused.head;
    EXPECT_EQ(Sales(), sales);
    const std::string fresh = Send(port_, "GET", "/pos/cart", "", cashier).body;
    EXPECT_EQ(debit_total(fresh), now) << fresh;
    // Recorded with no terminal (none is configured), priced as the one tap prices.
    Answer paid = Send(port_, "POST", "/pos/pay",
                       "payment_method=debit&payment_reference=&payment_amount=" + now +
                           "&shown_total=" + now + "&cart_version=" + Version(fresh),
                       cashier);
    ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    ++sales;
    EXPECT_EQ(Count("pos-tx.db", "SELECT total FROM sales ORDER BY rowid DESC LIMIT 1"),
              std::stoll(now) * 100);
  };

  {
    SCOPED_TRACE("an import takes a line out");
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=p-1", cashier).status, 200);
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=p-2", cashier).status, 200);
    const std::string shown = Send(port_, "GET", "/pos/cart", "", cashier).body;
    ASSERT_EQ(debit_total(shown), "4750") << shown;
    import(Catalogue("v-2", {{ "p-1", "P1 LIBRO", 2000 }}));
    if (HasFatalFailure()) return;
    refused_then_paid(shown,
                      "Se quitó del carrito &quot;P2 CAT&quot; (ya no está en el catálogo): el "
                      "total es ahora $1.900",
                      "1900");
  }
  // "Diez General" takes the cart whole: the debit's 5 % gives nothing beside it.
  console("/admin/promotions/create",
          "name=Diez+General&type=percentage&value=10&priority=10&usage_limit=5&is_active=on");
  const std::string general =
      Texts("pos-mt.db", "SELECT id FROM promotions WHERE name = 'Diez General'").at(0);
  auto edit_general = [&](const std::string& form) {
    console("/admin/promotions/edit/" + general,
            "name=Diez+General&type=percentage&value=10&priority=10" + form);
  };
  {
    SCOPED_TRACE("the console switches a promotion off");
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=p-1", cashier).status, 200);
    const std::string shown = Send(port_, "GET", "/pos/cart", "", cashier).body;
    ASSERT_EQ(debit_total(shown), "1800") << shown;
    edit_general("&usage_limit=5");
    if (HasFatalFailure()) return;
    refused_then_paid(shown,
                      "La promoción Diez General ya no aplica, la promoción 5% Descuento Débito "
                      "ahora aplica: el total es ahora $1.900",
                      "1900");
  }
  {
    SCOPED_TRACE("a promotion's uses run out");
    edit_general("&usage_limit=5&is_active=on");
    if (HasFatalFailure()) return;
    // One sale uses it once.
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=p-1", cashier).status, 200);
    const std::string first = Send(port_, "GET", "/pos/cart", "", cashier).body;
    ASSERT_EQ(debit_total(first), "1800") << first;
    Answer sold = Send(port_, "POST", "/pos/pay",
                       "payment_method=debit&payment_reference=&payment_amount=1800&shown_total="
                       "1800&cart_version=" +
                           Version(first),
                       cashier);
    ASSERT_NE(sold.body.find("alert-success"), std::string::npos) << sold.body;
    ++sales;
    ASSERT_EQ(Count("pos-mt.db", "SELECT usage_count FROM promotions WHERE id = '" + general + "'"),
              1);
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=p-1", cashier).status, 200);
    const std::string shown = Send(port_, "GET", "/pos/cart", "", cashier).body;
    ASSERT_EQ(debit_total(shown), "1800") << shown;
    // Its limit brought down to the use already counted: it is used up.
    edit_general("&usage_limit=1&is_active=on");
    if (HasFatalFailure()) return;
    refused_then_paid(shown,
                      "La promoción Diez General ya no aplica, la promoción 5% Descuento Débito "
                      "ahora aplica: el total es ahora $1.900",
                      "1900");
  }
}

// A method switched off, or deleted, while its form is open names itself, charges nothing and
// keeps the cart.
TEST_F(ShownTotalProcess, AMethodGoneWhileItsFormIsOpenNamesItself) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string root = Login("root", kRootPassword);
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", root).status, 303);
  ASSERT_EQ(CreateConsoleProduct(port_, root, {"SANDWICH", "cat-comida", "4500", "19"}), 303);
  const std::string sandwich =
      Texts("pos-mt.db", "SELECT id FROM products WHERE sku = 'SANDWICH'").at(0);
  const std::string cashier = Login("Cajero Prueba", "1234");
  OpenShift(cashier);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + sandwich, cashier).status, 200);
  struct Case {
    const char* name;
    const char* code;
    std::function<void(const std::string& id)> gone;
  };
  const Case cases[] = {
      {"switched off", "cheque",
       [&](const std::string& id) {
         ASSERT_EQ(Send(port_, "POST", "/admin/payment-methods/edit/" + id,
                        "code=cheque&label=Cheque&sort_order=50&requires_reference=on", root)
                       .status,
                   303);
       }},
      {"deleted", "vale",
       [&](const std::string& id) {
         ASSERT_EQ(Send(port_, "POST", "/admin/payment-methods/delete/" + id, "", root).status,
                   303);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string label = c.code == std::string("cheque") ? "Cheque" : "Vale";
    ASSERT_EQ(Send(port_, "POST", "/admin/payment-methods/create",
                   std::string("code=") + c.code + "&label=" + label +
                       "&sort_order=50&requires_reference=on",
                   root)
                  .status,
              303);
    const std::string id = Texts("pos-mt.db", std::string("SELECT id FROM payment_methods WHERE "
                                                          "code = '") +
                                                  c.code + "'")
                               .at(0);
    const std::string shown = Send(port_, "GET", "/pos/cart", "", cashier).body;
    const std::string form = Send(port_, "GET",
                                  std::string("/pos/payment/reference?method=") + c.code +
                                      "&cart_version=" + Version(shown),
                                  "", cashier)
                                 .body;
    ASSERT_NE(form.find("name=\"shown_total\" value=\"4500\""), std::string::npos) << form;
    c.gone(id);
    if (HasFatalFailure()) return;
    Answer refused = Send(port_, "POST", "/pos/pay",
                          std::string("payment_method=") + c.code +
                              "&payment_reference=123&payment_amount=4500&shown_total=4500"
                              "&cart_version=" +
                              Version(shown),
                          cashier);
    EXPECT_NE(refused.body.find("El medio de pago &quot;" + label +
                                "&quot; ya no está disponible: elija otro"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(Sales(), 0);
    EXPECT_NE(Send(port_, "GET", "/pos/cart", "", cashier).body.find("cart-item"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace pos::process
