// What the cashier last saw is what is charged, through the real executable on a till in
// America/Santiago: a promotion's hour that ends (and another's that begins) while the cart is
// on screen refuses the payment from that screen, charges nothing and says what changed; the
// total shown anew sells. A catalogue import that takes a line out of the open cart says so in
// the cart drawn next and in the refusal of the payment from the screen that showed the line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

struct LocalClock {
  int minute_of_day;
  int second;
};

LocalClock Now() {
  const time_t t = time(nullptr);
  struct tm local {};
  localtime_r(&t, &local);
  return {local.tm_hour * 60 + local.tm_min, local.tm_sec};
}

std::string HourMinute(int minute_of_day) {
  char buf[8];
  snprintf(buf, sizeof buf, "%02d:%02d", (minute_of_day / 60) % 24, minute_of_day % 60);
  return buf;
}

class ShownTotalProcess : public ConsoleFolder {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::setenv("TZ", "America/Santiago", 1);  // the executable inherits it
    tzset();
    ConsoleFolder::SetUp();
  }
  void TearDown() override {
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

 private:
  std::optional<std::string> old_tz_;
};

TEST_F(ShownTotalProcess, AnHourThatEndsWhileTheCartIsShownIsToldNotCharged) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string root = Login("root", kRootPassword);
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", root).status, 303);
  ASSERT_EQ(CreateConsoleProduct(port_, root, {"SANDWICH", "cat-comida", "4500", "1900"}), 303);
  const std::string sandwich =
      Texts("pos-mt.db", "SELECT id FROM products WHERE sku = 'SANDWICH'").at(0);
  const std::string cashier = Login("Cajero Prueba", "1234");
  OpenShift(cashier);
  if (HasFatalFailure()) return;

  // Room in this minute to set everything up and draw the cart: past its 40th second, the next.
  if (Now().second > 40) {
    const int minute = Now().minute_of_day;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (Now().minute_of_day == minute && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
    }
  }
  const int shown_minute = Now().minute_of_day;
  // "E Ventana" holds this minute only; "E Abre" the next one only.
  auto window = [&](const std::string& name, int percent, int minute) {
    const std::string at = HourMinute(minute);
    const std::string form = "name=" + name + "&type=percentage&value=" + std::to_string(percent) +
                             "&priority=10&time_start=" + at + "&time_end=" + at + "&is_active=on";
    ASSERT_EQ(Send(port_, "POST", "/admin/promotions/create", form, root).status, 303);
  };
  window("E+Ventana", 10, shown_minute);
  window("E+Abre", 20, (shown_minute + 1) % (24 * 60));
  if (HasFatalFailure()) return;

  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=" + sandwich, cashier).status, 200);
  const std::string shown = Send(port_, "GET", "/pos/cart", "", cashier).body;
  ASSERT_EQ(Now().minute_of_day, shown_minute) << "the minute passed while setting up";
  ASSERT_EQ(Total(shown), "$4.050") << shown;
  // The one-tap button carries the total it shows.
  EXPECT_NE(shown.find("data-method=\"debit\""), std::string::npos);
  EXPECT_NE(shown.find("data-total=\"4050\""), std::string::npos) << shown;
  const std::string version = Version(shown);
  const std::string cash_form =
      Send(port_, "POST", "/pos/quickpay?method=cash&cart_version=" + version, "", cashier).body;
  EXPECT_NE(cash_form.find("name=\"shown_total\" value=\"4050\""), std::string::npos) << cash_form;

  // The minute passes with the cart on screen.
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (Now().minute_of_day == shown_minute && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_NE(Now().minute_of_day, shown_minute);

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

}  // namespace
}  // namespace pos::process
