// The real executable in a temporary working folder: start-up, banner, a clean end on SIGTERM
// with both databases closed, and the failures that end a start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "domain/money/amount.h"
#include "fakes/fake_dte_service.h"
#include "printing/paper_checks.h"

namespace {

using namespace pos::process;
using namespace std::chrono_literals;

std::string SignInWithOpenShift(const Process& p, int port, const std::string& opening_cash);

TEST_F(WorkingFolder, StartsShowsTheBannerAndEndsCleanlyOnSigterm) {
  WriteSetup();
  WriteCaf();
  Process p = Process::Start(dir_);

  auto deadline = std::chrono::steady_clock::now() + 90s;
  std::string status;
  while (std::chrono::steady_clock::now() < deadline) {
    status = Get(port_, "/static/none.css");
    if (!status.empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(status, "HTTP/1.1 404 Not Found") << p.Err();

  std::string out = p.Out();
  for (const std::string& line :
       {std::string("INFORMACION DE ARRANQUE"), std::string("  Empresa      : Empresa Prueba"),
        "  Puerto       : " + std::to_string(port_),
        "  URL          : http://127.0.0.1:" + std::to_string(port_),
        std::string("  Folios       : 1 - 100 (actual 0, quedan 100)"),
        std::string("  Runtime      : linux/"),
        std::string("Servicio listo. Presione Ctrl+C para cerrar.")}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  auto code = p.Wait(30s);
  ASSERT_TRUE(code) << "did not end after SIGTERM";
  EXPECT_EQ(*code, 0) << p.Err();
  EXPECT_NE(p.Err().find("Shutting down..."), std::string::npos) << p.Err();
  ExpectDatabasesClosed();

  // Schemas and seeds are in place.
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sales'"), 1);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM sqlite_master WHERE name = 'products'"), 1);
  EXPECT_GT(Count("pos-mt.db", "SELECT COUNT(*) FROM payment_methods"), 0);
  EXPECT_GT(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), 0);
  // The printing defaults were written back to setup.json.
  EXPECT_NE(ReadFile(dir_ / "setup.json").find("1D 56 42 00"), std::string::npos);
}

// Starts pos with the folder's bin/ (stand-in lp and lpstat) first on its PATH.
Process StartWithStandInsFirst(const fs::path& dir) {
  const char* old = std::getenv("PATH");
  std::string old_path = old ? old : "";
  setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  Process p = Process::Start(dir);
  setenv("PATH", old_path.c_str(), 1);
  return p;
}

// A stand-in lpstat, first on PATH for the child: the start-up takes the system's default
// printer when none is configured, switches printing on and saves it.
TEST_F(WorkingFolder, TakesTheSystemsDefaultPrinterWhenNoneIsConfigured) {
  WriteSetup();
  WriteCaf();
  fs::create_directories(dir_ / "bin");
  WriteFile(dir_ / "bin" / "lpstat",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/lpstat.args\"\n"
            "echo 'system default destination: Caja Termica'\n");
  fs::permissions(dir_ / "bin" / "lpstat", fs::perms::owner_all);
  Process p = StartWithStandInsFirst(dir_);

  std::string status;
  auto deadline = std::chrono::steady_clock::now() + 90s;
  while (status.empty() && std::chrono::steady_clock::now() < deadline) {
    status = Get(port_, "/static/none.css");
    if (status.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(status, "HTTP/1.1 404 Not Found") << p.Err();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));

  EXPECT_EQ(ReadFile(dir_ / "bin" / "lpstat.args"), "-d\n");
  EXPECT_NE(p.Err().find("Impresora por defecto detectada: \"Caja Termica\""), std::string::npos)
      << p.Err();
  EXPECT_NE(p.Out().find("  Impresion    : ACTIVADA"), std::string::npos) << p.Out();
  std::string setup = ReadFile(dir_ / "setup.json");
  EXPECT_NE(setup.find("\"receipt_printer\": \"Caja Termica\""), std::string::npos) << setup;
  EXPECT_NE(setup.find("\"cash_drawer_cmd\": \"1B 70 00 19 FA\""), std::string::npos) << setup;
}

TEST_F(WorkingFolder, APortInUseEndsTheRunWithStatusOne) {
  WriteSetup();
  WriteCaf();
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(blocker, 1), 0);

  Process p = Process::Start(dir_);
  auto code = p.Wait(90s);
  close(blocker);
  ASSERT_TRUE(code) << "did not end";
  EXPECT_EQ(*code, 1);
  std::string err = p.Err();
  // The owner's words, with what to do; nothing of the C library's on that line.
  EXPECT_NE(err.find("Error: El puerto " + std::to_string(port_) +
                     " ya está en uso: cierre el otro programa o cambie server.port en "
                     "setup.json\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("Server error"), std::string::npos) << err;
  EXPECT_EQ(err.find("Shutting down..."), std::string::npos);
  // Bound before the banner: a busy port never announces the service.
  EXPECT_EQ(p.Out().find("Servicio listo"), std::string::npos) << p.Out();
  ExpectDatabasesClosed();  // the normal shutdown path ran
}

TEST_F(WorkingFolder, FindsItsFilesBesideTheExecutable) {
  WriteSetup();
  WriteCaf();
  fs::copy_file(Executable(), dir_ / "pos");
  fs::permissions(dir_ / "pos", fs::perms::owner_all);
  // Started from another folder, as a service manager starts it.
  Process p = Process::Start(dir_, {}, (dir_ / "pos").string(), "/");
  std::string status;
  auto deadline = std::chrono::steady_clock::now() + 90s;
  while (status.empty() && std::chrono::steady_clock::now() < deadline) {
    status = Get(port_, "/static/none.css");
    if (status.empty()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, "HTTP/1.1 404 Not Found") << p.Err();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
  ExpectDatabasesClosed();  // created below the executable's folder
}

// The static folder as a browser reads it from the real executable: a script read and
// compressed at start, sent gzipped with its tag; asked again with the tag it answers 304 with
// the full answer's length and stays open; a name with a version, and the URL with the file's
// content version that pages name it by, are cached for good; a request line it cannot read is
// answered 400.
TEST_F(WorkingFolder, StaticFilesAreCompressedOnceTaggedAndRevalidated) {
  WriteSetup();
  WriteCaf();
  std::string script;
  for (int i = 0; i < 300; i++) script += "function paso" + std::to_string(i) + "(){return 1;}\n";
  fs::create_directories(dir_ / "web/static/js");
  fs::create_directories(dir_ / "web/static/vendor");
  WriteFile(dir_ / "web/static/js/app.js", script);
  WriteFile(dir_ / "web/static/vendor/lib-1.2.3.min.js", script);
  WriteFile(dir_ / "web/static/js/page.js", script + "// page\n");
  Process p = Process::Start(dir_);
  WaitReady(p);
  auto get = [&](const std::string& path, const std::string& extra) {
    return SendRaw(port_, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              "Accept-Encoding: gzip, deflate, br\r\n" + extra +
                              "Connection: close\r\n\r\n");
  };
  Answer first = get("/static/js/app.js", "");
  ASSERT_EQ(first.status, 200) << first.head;
  EXPECT_EQ(Find(first.head, "Content-Encoding: ([^\r]+)"), "gzip");
  EXPECT_EQ(Find(first.head, "Cache-Control: ([^\r]+)"), "no-cache");
  std::string tag = Find(first.head, "ETag: ([^\r]+)");
  ASSERT_FALSE(tag.empty()) << first.head;
  EXPECT_LT(first.body.size(), script.size() / 4);
  EXPECT_EQ(get("/static/js/app.js", "").body, first.body);

  Answer again = get("/static/js/app.js", "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(again.status, 304) << again.head;
  EXPECT_EQ(Find(again.head, "Content-Length: ([^\r]+)"), std::to_string(first.body.size()));
  EXPECT_EQ(again.body, "");

  Answer versioned = get("/static/vendor/lib-1.2.3.min.js", "");
  EXPECT_EQ(versioned.status, 200);
  EXPECT_EQ(Find(versioned.head, "Cache-Control: ([^\r]+)"), "public, max-age=31536000, immutable");

  Answer login =
      SendRaw(port_, "GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const std::string page_js = Find(login.body, "src=\"(/static/js/page\\.js\\?v=[0-9a-f]{16})\"");
  ASSERT_FALSE(page_js.empty()) << login.body;
  Answer kept = get(page_js, "");
  EXPECT_EQ(kept.status, 200) << kept.head;
  EXPECT_EQ(Find(kept.head, "Cache-Control: ([^\r]+)"), "public, max-age=31536000, immutable");
  Answer plain = get("/static/js/page.js", "");
  EXPECT_EQ(Find(plain.head, "Cache-Control: ([^\r]+)"), "no-cache");
  EXPECT_EQ(kept.body, plain.body);

  Answer garbled =
      SendRaw(port_, "GET /static/js/app.js HTTP/1.1 sobra\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(garbled.status, 400) << garbled.head;

  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
}

// A sale through the real executable with the demo seed: one Jugo Natural ($1.800) with the
// code DESCUENTO15 (15 %) and the automatic 10 %. The cart, the page, the sale-complete box,
// the receipt and the stored sale all name the same whole-peso total, and the stored sale's
// lines, discounts and payments add up.
TEST_F(WorkingFolder, ACodedSaleChargesWhatTheCartShowsInWholePesos) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;

  const std::string cookie = SignInWithOpenShift(p, port_, "0");
  ASSERT_FALSE(cookie.empty());

  const std::string total_span = "<span class=\"cart-total\">([^<]*)</span>";
  Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  EXPECT_EQ(Find(added.body, total_span), "$1.620");  // the automatic 10 % alone
  Answer coded = Send(port_, "POST", "/pos/promo/apply", "promo_code=DESCUENTO15", cookie);
  EXPECT_EQ(Find(coded.body, total_span), "$1.350") << coded.body;
  EXPECT_EQ(Find(coded.body, "tot-discount\"><span>([^<]*)</span>"), "Descuento (DESCUENTO15)");
  Answer cart = Send(port_, "GET", "/pos/cart", "", cookie);
  const std::string shown = Find(cart.body, total_span);
  EXPECT_EQ(shown, "$1.350");
  // A reload shows the same total.
  Answer page = Send(port_, "GET", "/pos", "", cookie);
  EXPECT_EQ(Find(page.body, total_span), shown);

  // The cash form asks for what the cart shows; paying it leaves no change.
  Answer form = Send(port_, "POST", "/pos/quickpay?method=cash", "", cookie);
  EXPECT_NE(form.body.find("value=\"1350\""), std::string::npos) << form.body;
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=1350&payment_reference=", cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_NE(paid.body.find(shown), std::string::npos);
  EXPECT_EQ(paid.body.find("Vuelto:"), std::string::npos);
  const std::string receipt_path = Find(paid.body, "href=\"(/pos/receipt/[^\"]+)\"");
  ASSERT_FALSE(receipt_path.empty()) << paid.body;
  Answer receipt = Send(port_, "GET", receipt_path, "", cookie);
  EXPECT_EQ(receipt.status, 200);
  EXPECT_NE(receipt.body.find(shown), std::string::npos);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();

  auto one = [&](const std::string& sql) { return Count("pos-tx.db", sql); };
  ASSERT_EQ(one("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(one("SELECT total FROM sales"), 135000);
  EXPECT_EQ(one("SELECT subtotal FROM sales"), 180000);
  EXPECT_EQ(one("SELECT discount_total FROM sales"), 45000);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sales WHERE total % 100 <> 0 OR discount_total % 100 <> 0 "
                "OR subtotal % 100 <> 0"),
            0);
  EXPECT_EQ(one("SELECT SUM(subtotal) FROM sale_items"), one("SELECT subtotal FROM sales"));
  EXPECT_EQ(one("SELECT subtotal - discount_total - total FROM sales"), 0);
  // The code and the automatic promotion, each once: together the whole discount.
  EXPECT_EQ(one("SELECT COUNT(*) FROM applied_promotions"), 2);
  EXPECT_EQ(one("SELECT COUNT(DISTINCT promotion_id) FROM applied_promotions"), 2);
  EXPECT_EQ(one("SELECT SUM(discount_amount) FROM applied_promotions"), 45000);
  EXPECT_EQ(one("SELECT SUM(amount - change_given) FROM payments"), 135000);
}

// The demo shop with the test cashier signed in on an open shift, for the tests of its cart.
class SellingTill : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
    WriteCaf();
    till_.emplace(Process::Start(dir_));
    WaitReady(*till_);
    if (HasFatalFailure()) return;
    cookie_ = SignInWithOpenShift(*till_, port_, "0");
    ASSERT_FALSE(cookie_.empty());
  }
  void TearDown() override {
    till_.reset();  // ended before its folder goes
    WorkingFolder::TearDown();
  }
  // Ends the till cleanly, so that its databases can be read.
  void Stop() {
    ASSERT_EQ(till_->Signal(SIGTERM), 0);
    ASSERT_EQ(till_->Wait(30s), std::optional<int>(0)) << till_->Err();
  }

  std::optional<Process> till_;
  std::string cookie_;
};

// One discount source on the cart, the last one given: a manual discount after the code
// replaces it and says so once, removing it leaves none, and the cart, the sale's answer and
// its receipt name the same discounts.
TEST_F(SellingTill, AManualDiscountAfterTheCodeReplacesItOnScreenAndInTheSale) {
  const std::string& cookie = cookie_;

  const std::string kTotal = "<span class=\"cart-total\">([^<]*)</span>";
  const std::string kLabel = "tot-discount\"><span>([^<]*)</span>";
  const std::string kCode = "promo-applied\">Código: <strong>([^<]*)</strong>";
  const std::string kNotice = "cart-notice\" role=\"status\">([^<]*)<";
  const std::string kManual = "-\\$113";
  // The Hamburguesa Clásica at $5.900.
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-010", cookie).status, 200);
  const std::string auto_only = Find(Send(port_, "GET", "/pos/cart", "", cookie).body, kTotal);
  struct Step {
    const char* name;
    const char* path;
    const char* form;
    const char* label;   // the discount row's label, "" without one
    const char* code;    // the code shown with its "Quitar", "" without one
    const char* notice;  // said by this answer, "" for nothing
  };
  const std::vector<Step> steps = {
      {"the code", "/pos/promo/apply", "promo_code=DESCUENTO15", "Descuento (DESCUENTO15)",
       "DESCUENTO15", ""},
      {"a manual discount replaces it", "/pos/discount/apply",
       "discount_type=fixed&discount_value=113", "Descuento", "",
       "El descuento manual reemplaza el código DESCUENTO15"},
      {"removed: none left, the code does not come back", "/pos/discount/remove", "", "", "", ""},
      {"the code again", "/pos/promo/apply", "promo_code=DESCUENTO15", "Descuento (DESCUENTO15)",
       "DESCUENTO15", ""},
      {"and the manual discount again", "/pos/discount/apply",
       "discount_type=fixed&discount_value=113", "Descuento", "",
       "El descuento manual reemplaza el código DESCUENTO15"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Answer a = Send(port_, "POST", step.path, step.form, cookie);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Find(a.body, kLabel), step.label) << a.body;
    EXPECT_EQ(Find(a.body, kCode), step.code);
    EXPECT_EQ(Find(a.body, kNotice), step.notice);
  }
  EXPECT_EQ(Find(Send(port_, "POST", "/pos/discount/remove", "", cookie).body, kTotal), auto_only);
  Send(port_, "POST", "/pos/promo/apply", "promo_code=DESCUENTO15", cookie);
  Send(port_, "POST", "/pos/discount/apply", "discount_type=fixed&discount_value=113", cookie);

  // Said once: the cart drawn again is quiet, and shows no code.
  const std::string cart = Send(port_, "GET", "/pos/cart", "", cookie).body;
  EXPECT_EQ(Find(cart, kNotice), "");
  EXPECT_EQ(Find(cart, kCode), "");
  EXPECT_EQ(cart.find("DESCUENTO15"), std::string::npos) << cart;
  EXPECT_EQ(Find(cart, kLabel), "Descuento");
  EXPECT_NE(Find(cart, "(" + kManual + ")"), "");
  const std::string subtotal = Find(cart, "tot-subtotal\">([^<]*)<");
  const std::string automatic = Find(cart, "tot-promo\"><span>[^<]*</span><span>-([^<]*)<");
  const std::string total = Find(cart, kTotal);
  ASSERT_FALSE(automatic.empty()) << cart;
  ASSERT_FALSE(total.empty());
  auto pesos = [](std::string text) {
    std::erase_if(text, [](char c) { return c < '0' || c > '9'; });
    return text.empty() ? -1 : std::stoll(text);
  };
  const int64_t discount = 113 + pesos(automatic);
  EXPECT_EQ(pesos(subtotal) - discount, pesos(total));

  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=" + std::to_string(pesos(total)), cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_EQ(Find(paid.body, "sc-total\">([^<]*)<"), total);
  const std::string receipt_path = Find(paid.body, "href=\"(/pos/receipt/[^\"]+)\"");
  ASSERT_FALSE(receipt_path.empty()) << paid.body;
  Answer receipt = Send(port_, "GET", receipt_path, "", cookie);
  EXPECT_EQ(Find(receipt.body, "class=\"subtotal\">([^<]*)<"), subtotal);
  EXPECT_EQ(pesos(Find(receipt.body, "class=\"discount\">([^<]*)<")), discount) << receipt.body;
  EXPECT_EQ(Find(receipt.body, "class=\"total\">([^<]*)<"), total);

  Stop();
  auto one = [&](const std::string& sql) { return Count("pos-tx.db", sql); };
  EXPECT_EQ(one("SELECT discount_total FROM sales"), discount * 100);
  EXPECT_EQ(one("SELECT total FROM sales"), pesos(total) * 100);
  // The automatic promotion alone was granted: the code counts nowhere in the sale.
  EXPECT_EQ(one("SELECT SUM(discount_amount) FROM applied_promotions"), pesos(automatic) * 100);
  const std::string code_promotion =
      Texts("pos-mt.db", "SELECT id FROM promotions WHERE promo_code = 'DESCUENTO15'").at(0);
  EXPECT_EQ(
      one("SELECT COUNT(*) FROM applied_promotions WHERE promotion_id = '" + code_promotion + "'"),
      0);
}

// A cup whose base is not chosen is not sold, whichever way the payment comes: refused by name
// with nothing stored and no folio used. The selling screen drawn again brings the assistant
// back where it was; finished, the cup sells with its base.
TEST_F(SellingTill, ACupWithoutItsBaseIsNotSoldUntilItsPreparationIsFinished) {
  const std::string& cookie = cookie_;

  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003", cookie).status, 200);
  Answer started =
      Send(port_, "POST", "/pos/compose/start?product_id=prod-vaso-grande", "", cookie);
  EXPECT_NE(started.head.find("pos:assistant-open"), std::string::npos) << started.head;
  const std::string assistant = Find(started.body, "assistant_id=([^&\"]+)");
  EXPECT_EQ(assistant, "auto%3Aprod-vaso-grande");
  const std::string folio = Find(Send(port_, "GET", "/pos", "", cookie).body, "Pedido #([0-9]+)");
  EXPECT_EQ(folio, "1");

  const std::string kRefusal = "Completa la preparación de Vaso Grande antes de cobrar";
  for (const char* form : {"payment_method=cash&payment_amount=100000",
                           "payment_method=cash&payment_amount=4000&payment_reference=&"
                           "payment_method=other&payment_amount=96000&payment_reference=R-1"}) {
    SCOPED_TRACE(form);
    Answer refused = Send(port_, "POST", "/pos/pay", form, cookie);
    EXPECT_NE(refused.body.find(kRefusal), std::string::npos) << refused.body;
    EXPECT_EQ(refused.body.find("alert-success"), std::string::npos);
  }
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);

  // The page drawn again asks for the assistant back; a second tap on the cup brings the same
  // preparation, not a second cup.
  const std::string page = Send(port_, "GET", "/pos", "", cookie).body;
  EXPECT_NE(page.find("hx-post=\"/pos/assistant/resume\""), std::string::npos);
  EXPECT_EQ(Find(page, "Pedido #([0-9]+)"), folio);  // no folio was used
  Answer resumed = Send(port_, "POST", "/pos/assistant/resume", "", cookie);
  EXPECT_NE(resumed.head.find("pos:assistant-open"), std::string::npos);
  EXPECT_NE(resumed.body.find("data-screen=\"1\""), std::string::npos);
  Send(port_, "POST", "/pos/compose/start?product_id=prod-vaso-grande", "", cookie);
  const std::string act = "assistant_id=" + assistant + "&step=";
  Send(port_, "POST", "/pos/assistant/select", act + "0&product_id=prod-base-crema", cookie);
  EXPECT_NE(
      Send(port_, "POST", "/pos/assistant/next", act + "0", cookie).body.find("data-screen=\"2\""),
      std::string::npos);
  Send(port_, "POST", "/pos/assistant/next", act + "1", cookie);
  Answer confirmed = Send(port_, "POST", "/pos/assistant/confirm", act + "2", cookie);
  EXPECT_NE(confirmed.head.find("pos:assistant-closed"), std::string::npos) << confirmed.body;
  const std::string cart = Send(port_, "GET", "/pos/cart", "", cookie).body;
  const size_t cup = cart.find("class=\"cart-item composite");
  ASSERT_NE(cup, std::string::npos) << cart;
  EXPECT_EQ(cart.find("class=\"cart-item composite", cup + 1), std::string::npos);  // one cup
  EXPECT_EQ(cart.find("configurando"), std::string::npos);

  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=100000&change_confirmed=1", cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_EQ(Find(paid.body, "sc-folio\">([0-9]+)<"), folio);

  Stop();
  auto one = [&](const std::string& sql) { return Count("pos-tx.db", sql); };
  EXPECT_EQ(one("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(one("SELECT folio_number FROM sales"), std::stoll(folio));
  EXPECT_EQ(one("SELECT COUNT(*) FROM sale_items"), 2);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sale_item_addons a JOIN sale_items i ON i.id = "
                "a.sale_item_id WHERE i.product_id = 'prod-vaso-grande' AND a.addon_id = "
                "'prod-base-crema' AND a.base_bar_units > 0"),
            1);
}

// A cup comes into the cart only through its preparation, by whichever door it comes: a scan
// (its barcode given in the console), an add or an add by factor opens its assistant and the
// cart gains no plain line. A bare line of it that got into the cart anyway (added while the
// product was plain) is refused at the checkout like a half-made cup. Nothing is stored and no
// folio is used.
TEST_F(SellingTill, ACupOpensItsPreparationByEveryDoorAndIsNeverSoldBare) {
  const std::string& cookie = cookie_;
  const std::string kRefusal = "Completa la preparación de Vaso Grande antes de cobrar";
  const std::string kPlainLine = "class=\"cart-item\"";
  const std::string kCup = "class=\"cart-item composite";
  auto cart = [&] { return Send(port_, "GET", "/pos/cart", "", cookie).body; };
  auto lines = [](const std::string& html, const std::string& kind) {
    size_t n = 0;
    for (size_t at = html.find(kind); at != std::string::npos; at = html.find(kind, at + 1)) ++n;
    return n;
  };
  auto refused_pay = [&] {
    Answer refused =
        Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=100000", cookie);
    EXPECT_NE(refused.body.find(kRefusal), std::string::npos) << refused.body;
    EXPECT_EQ(refused.body.find("alert-success"), std::string::npos);
  };
  Write("pos-mt.db", "UPDATE products SET barcode = '7801234500019' WHERE id = 'prod-vaso-grande'");

  struct Door {
    const char* name;
    std::string path;
    std::string form;
  };
  const std::vector<Door> doors = {
      {"scan", "/pos/barcode?code=7801234500019", ""},
      {"add", "/pos/cart/add", "product_id=prod-vaso-grande&quantity=2"},
      {"add by factor", "/pos/cart/factor/add", "product_id=prod-vaso-grande&factor=2"},
  };
  for (const Door& door : doors) {
    SCOPED_TRACE(door.name);
    Answer opened = Send(port_, "POST", door.path, door.form, cookie);
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_NE(opened.head.find("pos:assistant-open"), std::string::npos) << opened.head;
    EXPECT_NE(opened.head.find("#modal-content"), std::string::npos);
    EXPECT_NE(opened.body.find("data-screen=\"1\""), std::string::npos) << opened.body;
    EXPECT_EQ(Find(opened.body, "assistant_id=([^&\"]+)"), "auto%3Aprod-vaso-grande");
    const std::string shown = cart();
    EXPECT_EQ(lines(shown, kPlainLine), 0u) << shown;
    EXPECT_EQ(lines(shown, kCup), 1u);
    refused_pay();
    ASSERT_EQ(Send(port_, "POST", "/pos/assistant/cancel", "", cookie).status, 200);
    EXPECT_EQ(lines(cart(), "class=\"cart-item"), 0u);
  }

  // Added while the cup was a plain product, the line is still in the cart when it becomes a
  // preparation again.
  Write("pos-mt.db",
        "UPDATE products SET composite_base_cat_id = '', composite_addon_cat_id = '' "
        "WHERE id = 'prod-vaso-grande'");
  Answer bare = Send(port_, "POST", "/pos/cart/add", "product_id=prod-vaso-grande", cookie);
  EXPECT_EQ(bare.head.find("pos:assistant-open"), std::string::npos) << bare.head;
  EXPECT_EQ(lines(cart(), kPlainLine), 1u);
  Write("pos-mt.db",
        "UPDATE products SET composite_base_cat_id = 'cat-bases', "
        "composite_addon_cat_id = 'cat-adicionales' WHERE id = 'prod-vaso-grande'");
  refused_pay();
  Answer quick = Send(port_, "POST", "/pos/quickpay?method=debit", "", cookie);
  EXPECT_NE(quick.body.find(kRefusal), std::string::npos) << quick.body;
  EXPECT_EQ(lines(cart(), kPlainLine), 1u);  // kept, to be removed or paid once made
  EXPECT_EQ(Find(Send(port_, "GET", "/pos", "", cookie).body, "Pedido #([0-9]+)"), "1");

  Stop();
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments"), 0);
}

// Taps on a cup that arrive together start one preparation: each answer shows the assistant,
// and the cart holds one cup.
TEST_F(SellingTill, TapsAtOnceOnACupMakeOneCup) {
  const std::string& cookie = cookie_;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::latch go(3);
    std::vector<Answer> answers(3);
    std::vector<std::thread> taps;
    for (Answer& answer : answers) {
      taps.emplace_back([&, out = &answer] {
        go.arrive_and_wait();
        *out = Send(port_, "POST", "/pos/compose/start?product_id=prod-vaso-grande", "", cookie);
      });
    }
    for (std::thread& t : taps) t.join();
    for (const Answer& a : answers) {
      EXPECT_NE(a.head.find("pos:assistant-open"), std::string::npos) << a.head << a.body;
    }
    const std::string cart = Send(port_, "GET", "/pos/cart", "", cookie).body;
    size_t cups = 0;
    for (size_t at = cart.find("class=\"cart-item"); at != std::string::npos;
         at = cart.find("class=\"cart-item", at + 1)) {
      ++cups;
    }
    ASSERT_EQ(cups, 1u) << cart;
    ASSERT_EQ(Send(port_, "POST", "/pos/assistant/cancel", "", cookie).status, 200);
  }
}

// The edges of the selling screen answer in its own words. A search holding control characters
// runs without them (nothing but them is an empty search), at the till and in the API; a form
// value with a broken escape is refused as an unreadable form, changing nothing; a declared
// amount below what the close form lets through is refused by the server in the form's words.
TEST_F(SellingTill, TheEdgesOfTheScreenAnswerInItsOwnWords) {
  const std::string& cookie = cookie_;
  const struct {
    std::string path, same_as, holds;
  } searches[] = {
      {"/pos/search?q=co%00ca", "/pos/search?q=coca", "Coca-Cola"},
      {"/pos/search?q=%00%0A%1B", "/pos/search?q=", "Coca-Cola"},
      {"/api/products/search?q=co%00ca", "/api/products/search?q=coca", "Coca-Cola"},
      {"/api/products/search?q=%01%7F", "/api/products/search", "Coca-Cola"},
  };
  for (const auto& c : searches) {
    Answer got = Send(port_, "GET", c.path, "", cookie);
    EXPECT_EQ(got.status, 200) << c.path << ": " << got.body;
    EXPECT_NE(got.body.find(c.holds), std::string::npos) << c.path << ": " << got.body;
    EXPECT_EQ(got.body, Send(port_, "GET", c.same_as, "", cookie).body) << c.path;
  }

  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
            200);
  const std::string kTotal = "<span class=\"cart-total\">([^<]*)</span>";
  const std::string total = Find(Send(port_, "GET", "/pos/cart", "", cookie).body, kTotal);
  const struct {
    std::string path, form;
  } unreadable[] = {
      {"/pos/pay", "payment_method=cash&payment_amount=%zz&payment_reference="},
      {"/pos/pay?payment_amount=%g1", "payment_method=cash&payment_amount=5000"},
      {"/pos/quickpay", "method=%zzcash"},
      {"/pos/cart/add", "product_id=prod-001&quantity=%zz"},
      {"/pos/cart/update", "index=0&quantity=%2"},
      {"/shift/close", "closing_cash=%zz"},
  };
  for (const auto& c : unreadable) {
    Answer refused = Send(port_, "POST", c.path, c.form, cookie);
    EXPECT_EQ(refused.status, 400) << c.path << " " << c.form;
    EXPECT_EQ(refused.body, "formulario ilegible\n") << c.path << " " << c.form;
  }
  EXPECT_EQ(Find(Send(port_, "GET", "/pos/cart", "", cookie).body, kTotal), total);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);

  // One cash sale whose stored change, as an old or restored sale can leave it, puts the cash
  // taken at -$2.800,50: the close form fills in -2800 and takes nothing lower.
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=5000&payment_reference=", cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  Write("pos-tx.db", "UPDATE payments SET change_given = amount + 280050");
  Answer form = Send(port_, "GET", "/shift/close", "", cookie);
  const std::string shift_id = Find(form.body, "name=\"shift_id\" value=\"([^\"]+)\"");
  ASSERT_FALSE(shift_id.empty()) << form.body;
  EXPECT_NE(form.body.find("name=\"payment_declared_cash\" class=\"form-control\" value=\"-2800\" "
                           "data-figure=\"pesos\""),
            std::string::npos)
      << form.body;
  const std::string close = "shift_id=" + shift_id + "&closing_cash=0&notes=";
  const struct {
    std::string declared, refusal;
  } below[] = {
      {"&payment_declared_cash=-2801", "El monto no puede ser menor que -$2.800"},
      {"&payment_declared_cash=-2800&payment_declared_debit=-1", "El monto no puede ser negativo"},
  };
  for (const auto& c : below) {
    Answer refused = Send(port_, "POST", "/shift/close", close + c.declared, cookie);
    EXPECT_NE(refused.body.find("alert-error"), std::string::npos) << c.declared << refused.body;
    EXPECT_NE(refused.body.find(c.refusal), std::string::npos) << c.declared << refused.body;
  }
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM shifts WHERE status = 'open'"), 1);
  Answer closed = Send(port_, "POST", "/shift/close",
                       close + "&payment_declared_cash=-2800&payment_declared_debit=0", cookie);
  EXPECT_EQ(closed.body.find("alert-error"), std::string::npos) << closed.body;
  Stop();
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM shifts WHERE status = 'open'"), 0);
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT declared_amount FROM shift_payment_declarations WHERE "
                  "method = 'cash'"),
            -280000);
}

// The amount received is bounded by the sale ceiling at the route itself, whatever the page
// let through: nothing past it is charged, stored or given back as change.
TEST_F(WorkingFolder, AnAmountReceivedPastTheSaleCeilingIsRefused) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string cookie = SignInWithOpenShift(p, port_, "0");
  ASSERT_FALSE(cookie.empty());
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
            200);
  // The forms say where the ceiling lies.
  Answer cash_form = Send(port_, "POST", "/pos/quickpay?method=cash", "", cookie);
  EXPECT_NE(cash_form.body.find("data-pesos-most=\"1000000000\""), std::string::npos)
      << cash_form.body;
  Answer form = Send(port_, "GET", "/pos/checkout", "", cookie);
  EXPECT_NE(form.body.find("data-pesos-most=\"1000000000\""), std::string::npos) << form.body;

  for (const char* payments :
       {"payment_method=cash&payment_amount=92233720368547758",
        "payment_method=cash&payment_amount=1000000001",
        "payment_method=cash&payment_amount=99999999999999999999999",
        "payment_method=debit&payment_method=cash&payment_amount=500&payment_amount=1000000001"
        "&payment_reference=&payment_reference=",
        // Each within the ceiling, together past it.
        "payment_method=cash&payment_method=cash&payment_amount=600000000"
        "&payment_amount=600000000&payment_reference=&payment_reference="}) {
    Answer refused = Send(port_, "POST", "/pos/pay", payments, cookie);
    EXPECT_EQ(refused.status, 200) << payments;
    EXPECT_NE(refused.body.find("Monto recibido fuera de rango"), std::string::npos)
        << payments << "\n"
        << refused.body;
    EXPECT_EQ(refused.body.find("alert-success"), std::string::npos) << payments;
  }
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);

  // The ceiling itself is taken, with its change.
  Answer paid =
      Send(port_, "POST", "/pos/pay",
           "payment_method=cash&payment_amount=1000000000&payment_reference=&change_confirmed=1",
           cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_EQ(Count("pos-tx.db", "SELECT amount FROM payments"), 100000000000);
  EXPECT_EQ(Count("pos-tx.db", "SELECT amount - change_given FROM payments"),
            Count("pos-tx.db", "SELECT total FROM sales"));

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(30s));
}

// A cart of many lines, half of its products with stock and half without a stock row yet, paid
// through the real executable: the sale and every line stored, one movement per line taking
// each product's figure from where it was (stopping at 0), and the panel's summaries counting
// the sale once with all its lines.
TEST_F(WorkingFolder, ACartOfManyLinesIsPaidWithAMovementPerLine) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  {
    Process first = Process::Start(dir_);
    WaitReady(first);
    if (HasFatalFailure()) return;
    ASSERT_EQ(first.Signal(SIGTERM), 0);
    ASSERT_TRUE(first.Wait(30s));
  }
  constexpr int kLines = 120;
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "data" / "pos-mt.db").c_str(), &h), SQLITE_OK);
  const std::string seed =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kLines - 1) +
      ") INSERT INTO products (id, category_id, sku, name, price, tax_rate, type) SELECT "
      "'many-' || i, 'cat-snacks', 'MANY-' || i, 'Artículo ' || i, 100000, 1900, 'simple' FROM "
      "n; INSERT INTO stock (id, product_id, stock_fisico, stock_logico) SELECT 'stk-' || id, id, "
      "5, 5 FROM products WHERE id LIKE 'many-%' AND CAST(substr(id, 6) AS INTEGER) % 2 = 0;";
  EXPECT_EQ(sqlite3_exec(h, seed.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(h);
  sqlite3_close(h);

  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string cookie = SignInWithOpenShift(p, port_, "0");
  ASSERT_FALSE(cookie.empty());
  for (int i = 0; i < kLines; ++i) {
    // The odd products twice over: 2 units on their line.
    const std::string units = i % 2 == 0 ? "1" : "2";
    Answer added = Send(port_, "POST", "/pos/cart/add",
                        "product_id=many-" + std::to_string(i) + "&quantity=" + units, cookie);
    ASSERT_EQ(added.status, 200) << i << ": " << added.body;
  }
  Answer paid = Send(
      port_, "POST", "/pos/pay",
      "payment_method=cash&payment_amount=1000000&payment_reference=&change_confirmed=1", cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();

  auto tx = [&](const std::string& sql) { return Count("pos-tx.db", sql); };
  auto mt = [&](const std::string& sql) { return Count("pos-mt.db", sql); };
  ASSERT_EQ(tx("SELECT COUNT(*) FROM sales WHERE status = 'completed'"), 1);
  EXPECT_EQ(tx("SELECT COUNT(*) FROM sale_items"), kLines);
  EXPECT_EQ(tx("SELECT COUNT(DISTINCT product_id) FROM sale_items"), kLines);
  EXPECT_EQ(tx("SELECT SUM(quantity) FROM sale_items"), kLines / 2 * 3);
  EXPECT_EQ(tx("SELECT COUNT(*) FROM sale_items WHERE sort_order <> CAST(substr(product_id, 6) "
               "AS INTEGER)"),
            0)
      << "the lines in the order they were added";
  EXPECT_EQ(tx("SELECT SUM(lines) FROM panel_day_products"), kLines);
  EXPECT_EQ(tx("SELECT SUM(sales) FROM panel_days"), 1);
  EXPECT_EQ(tx("SELECT SUM(lined) FROM panel_days"), 1);

  EXPECT_EQ(mt("SELECT COUNT(*) FROM stock_history WHERE product_id LIKE 'many-%'"), kLines);
  EXPECT_EQ(mt("SELECT COUNT(*) FROM stock_history h JOIN stock s ON s.id = h.stock_id AND "
               "s.product_id = h.product_id WHERE h.type = 'sale' AND h.reference_type = 'sale' "
               "AND h.stock_actual = h.stock_anterior AND h.stock_posterior = s.stock_fisico "
               "AND s.stock_logico = s.stock_fisico AND h.created_at = s.updated_at AND "
               "h.stock_anterior = CASE WHEN CAST(substr(h.product_id, 6) AS INTEGER) % 2 = 0 "
               "THEN 5 ELSE 0 END AND h.quantity = CASE WHEN CAST(substr(h.product_id, 6) AS "
               "INTEGER) % 2 = 0 THEN -1 ELSE -2 END AND h.stock_posterior = CASE WHEN "
               "CAST(substr(h.product_id, 6) AS INTEGER) % 2 = 0 THEN 4 ELSE 0 END"),
            kLines);
  EXPECT_EQ(mt("SELECT COUNT(*) FROM stock WHERE product_id LIKE 'many-%'"), kLines)
      << "the products without a row got one";
}

// The administration module loads the payment-method catalogue from the table at start: a
// method added to the table while the server was down is offered at the till after a restart.
TEST_F(WorkingFolder, PaymentMethodsOfTheTableAreOfferedAfterARestart) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  {
    Process first = Process::Start(dir_);
    WaitReady(first);
    if (HasFatalFailure()) return;
    ASSERT_EQ(first.Signal(SIGTERM), 0);
    ASSERT_TRUE(first.Wait(30s));
  }
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "data" / "pos-mt.db").c_str(), &h), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(h,
                         "INSERT INTO payment_methods (id, code, label, sort_order, quick_access, "
                         "is_active) VALUES ('pm-vale', 'vale_regalo', 'Vale Regalo', 1, 1, 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(h);

  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string cookie = SignInWithOpenShift(p, port_, "0");
  ASSERT_FALSE(cookie.empty());
  Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_NE(added.body.find("data-method=\"vale_regalo\""), std::string::npos) << added.body;
  EXPECT_NE(added.body.find("Vale Regalo"), std::string::npos);
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_TRUE(p.Wait(30s));
}

TEST_F(WorkingFolder, FatalStartsEndWithStatusOne) {
  struct Case {
    const char* name;
    bool setup, caf;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {"no setup.json", false, true, {}, "Error: setup.json: no existe o no se puede leer: "},
      {"no caf.json",
       true,
       false,
       {},
       "Error: no se pudo iniciar: caf.json: no existe o no se puede leer: colóquelo en la "
       "carpeta de trabajo o cargue un nuevo rango\n"},
      {"service alone",
       true,
       true,
       {"service"},
       "Error: uso: pos service install|uninstall|start|stop|status"},
      {"unknown service word",
       true,
       true,
       {" SERVICE ", "Restart"},
       "Error: subcomando desconocido \"Restart\" (use install|uninstall|start|stop|status)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "setup.json");
    fs::remove(dir_ / "caf.json");
    if (c.setup) WriteSetup();
    if (c.caf) WriteCaf();
    Process p = Process::Start(dir_, c.args);
    auto code = p.Wait(90s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1);
    EXPECT_NE(p.Err().find(c.want), std::string::npos) << p.Err();
  }
}

// --- the HTTP front under idle, slow and bursty clients ---------------------------------------

// Reads until the peer closes or `limit` passes; what arrived.
std::string ReadAll(int fd, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::string got;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string Exchange(int port, const std::string& request, std::chrono::milliseconds limit) {
  int fd = Connect(port);
  if (fd < 0) return "";
  (void)!write(fd, request.data(), request.size());
  std::string got = ReadAll(fd, limit);
  close(fd);
  return got;
}

class FrontUnderLoad : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    // 700 sockets at once, and the child inherits the limit.
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < 4096) {
      rl.rlim_cur = std::min<rlim_t>(4096, rl.rlim_max);
      setrlimit(RLIMIT_NOFILE, &rl);
    }
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < 1024) GTEST_SKIP() << "open-file limit " << rl.rlim_cur;
    WriteSetup();
    WriteCaf();
  }
  // Starts pos and waits until it answers.
  Process StartAndWait() {
    Process p = Process::Start(dir_);
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline && Get(port_, "/static/none.css").empty()) {
      std::this_thread::sleep_for(100ms);
    }
    return p;
  }
  std::string Request(const std::string& head = "GET /static/none.css HTTP/1.1\r\n",
                      const std::string& host = "127.0.0.1") {
    return head + "Host: " + host + "\r\nConnection: close\r\n\r\n";
  }
};

TEST_F(FrontUnderLoad, IdleAndSlowHeaderConnectionsLeaveANewRequestAnswered) {
  Process p = StartAndWait();
  ASSERT_EQ(Get(port_, "/static/none.css"), "HTTP/1.1 404 Not Found") << p.Err();

  std::vector<int> held;
  for (int i = 0; i < 500; i++) {
    int fd = Connect(port_);
    ASSERT_GE(fd, 0) << "idle connection " << i;
    held.push_back(fd);
  }
  for (int i = 0; i < 100; i++) {
    int fd = Connect(port_);
    ASSERT_GE(fd, 0) << "slow connection " << i;
    std::string part = "GET /pos HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    held.push_back(fd);
  }
  std::string answer = Exchange(port_, Request(), 1000ms);
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 404 Not Found");
  for (int fd : held) close(fd);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
  // A stop that was asked for is not reported as an error.
  EXPECT_EQ(p.Err().find("Server error"), std::string::npos) << p.Err();
}

TEST_F(FrontUnderLoad, ABurstOfConnectsIsAcceptedAndAnswered) {
  Process p = StartAndWait();
  ASSERT_EQ(Get(port_, "/static/none.css"), "HTTP/1.1 404 Not Found") << p.Err();

  const int kBurst = 200;
  std::vector<int> fds;
  for (int i = 0; i < kBurst; i++) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
    fds.push_back(fd);
  }
  std::string req = Request();
  int answered = 0;
  for (int fd : fds) {
    pollfd w{fd, POLLOUT, 0};
    ASSERT_EQ(poll(&w, 1, 5000), 1);
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    ASSERT_EQ(err, 0) << std::strerror(err);
    ASSERT_EQ(write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  }
  for (int fd : fds) {
    std::string got = ReadAll(fd, 10s);
    if (got.rfind("HTTP/1.1 404", 0) == 0) answered++;
    close(fd);
  }
  EXPECT_EQ(answered, kBurst);
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
}

TEST_F(FrontUnderLoad, ForeignHostsOptionsAndHeadNeverReachAHandler) {
  Process p = StartAndWait();
  auto status = [](const std::string& answer) { return answer.substr(0, answer.find("\r\n")); };
  EXPECT_EQ(status(Exchange(port_, Request("GET /login HTTP/1.1\r\n", "evil.example"), 5s)),
            "HTTP/1.1 421 Misdirected Request");
  EXPECT_EQ(
      status(Exchange(
          port_, Request("GET /static/none.css HTTP/1.1\r\n", "localhost:" + std::to_string(port_)),
          5s)),
      "HTTP/1.1 404 Not Found");
  std::string options = Exchange(port_, Request("OPTIONS /logout HTTP/1.1\r\n"), 5s);
  EXPECT_EQ(status(options), "HTTP/1.1 204 No Content");
  EXPECT_EQ(options.find("Access-Control-Allow"), std::string::npos);
  std::string head = Exchange(port_, Request("HEAD /login HTTP/1.1\r\n"), 5s);
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "");
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
}

// ---- sales across a crash ----

// A whole exchange: "status line\r\n...\r\n\r\nbody", or empty when nothing answers.
std::string Post(int port, const std::string& path, const std::string& body) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nHX-Request: true\r\nConnection: close\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!write(fd, req.data(), req.size());
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fd);
  return got;
}

class SalesAcrossACrash : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    WriteSetup();
    WriteCaf();
  }

  std::string Text(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open_v2((dir_ / "data" / db).c_str(), &h, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
  }

  void WaitServing(Process& p) {
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (Get(port_, "/static/none.css").empty()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << p.Err();
      std::this_thread::sleep_for(100ms);
    }
  }

  // Adds a cashier, opens the shift as them and picks a product to sell.
  void PrepareSelling() {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "data" / "pos-mt.db").c_str(), &h), SQLITE_OK);
    sqlite3_busy_timeout(h, 5000);
    ASSERT_EQ(sqlite3_exec(h,
                           "INSERT INTO cashiers (id, branch_id, name, pin, is_active) VALUES "
                           "('cashier-crash', 'br-1', 'Caja', 'x', 1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(h);
    sqlite3_close(h);
    std::string cashier = "cashier-crash";
    product_ = Text("pos-mt.db",
                    "SELECT id FROM products WHERE is_active = 1 AND type = 'simple' AND price > 0 "
                    "ORDER BY id");
    ASSERT_FALSE(cashier.empty());
    ASSERT_FALSE(product_.empty());
    std::string opened = Post(port_, "/shift/open", "cashier_id=" + cashier + "&opening_cash=0");
    ASSERT_TRUE(opened.starts_with("HTTP/1.1 200")) << opened;
  }

  // One product into the cart, then paid in cash: true when the till said the sale was made.
  bool Sell() {
    std::string added = Post(port_, "/pos/cart/add", "product_id=" + product_ + "&quantity=1");
    if (!added.starts_with("HTTP/1.1 200")) return false;
    std::string paid =
        Post(port_, "/pos/pay",
             "payment_method=cash&payment_amount=1000000&payment_reference=&change_confirmed=1");
    return paid.starts_with("HTTP/1.1 200") && paid.find("alert-success") != std::string::npos;
  }

  int64_t Sales() { return Count("pos-tx.db", "SELECT COUNT(*) FROM sales"); }
  int64_t RepeatedFolios() {
    return Count("pos-tx.db", "SELECT COUNT(*) - COUNT(DISTINCT folio_number) FROM sales");
  }
  int64_t HighestFolio() { return Count("pos-tx.db", "SELECT MAX(folio_number) FROM sales"); }
  int64_t StockMovements() {
    return Count("pos-mt.db", "SELECT COUNT(*) FROM stock_history WHERE reference_type = 'sale'");
  }

  std::string product_;
  std::string first_;
};

TEST_F(SalesAcrossACrash, KilledWhileSellingLosesNoSaleAndReissuesNoFolio) {
  int64_t confirmed = 0;
  {
    Process p = Process::Start(dir_);
    WaitServing(p);
    PrepareSelling();
    ASSERT_FALSE(HasFatalFailure());
    // The kill lands while sales run back to back, at a moment the test does not choose.
    std::atomic<int64_t> made{0};
    std::atomic<bool> stopped{false};
    std::thread killer([&] {
      while (made.load() < 5 && !stopped.load()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(7ms);
      p.Signal(SIGKILL);
    });
    while (Sell()) made++;
    stopped = true;
    killer.join();
    confirmed = made.load();
    p.Wait(30s);
  }
  ASSERT_GE(confirmed, 5);
  // Every sale the till confirmed is there; at most the one under way when it died came on top.
  const int64_t stored = Sales();
  EXPECT_GE(stored, confirmed);
  EXPECT_LE(stored, confirmed + 1);
  const int64_t highest = HighestFolio();

  Process again = Process::Start(dir_);
  WaitServing(again);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Sell()) << again.Err();
  EXPECT_EQ(Sales(), stored + 3);
  EXPECT_EQ(RepeatedFolios(), 0);  // no stored folio was handed out again
  EXPECT_GE(HighestFolio(), highest + 3);
  EXPECT_LE(HighestFolio(), highest + 4);  // the folio of a sale cut short may stay unused
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(30s), std::optional<int>(0));
  // A kill between the sale's commit and its stock's is made good at the start: every stored
  // sale has its one movement, none has two.
  EXPECT_EQ(StockMovements(), Sales()) << again.Err();
  EXPECT_EQ(Count("pos-mt.db",
                  "SELECT COUNT(DISTINCT reference_id) FROM stock_history WHERE "
                  "reference_type = 'sale'"),
            Sales());
}

// The stock kept from a stored sale (its database locked by another writer past the wait) is
// written later, once: at the next start, or after the next sale whose stock gets through.
TEST_F(SalesAcrossACrash, AStockDeductionKeptOutIsWrittenOnceLater) {
  const fs::path mt_file = dir_ / "data" / "pos-mt.db";
  auto movements_of = [&](const std::string& sale) {
    return Count("pos-mt.db",
                 "SELECT COUNT(*) FROM stock_history WHERE reference_id = '" + sale + "'");
  };
  auto newest_sale = [&] {
    return Text("pos-tx.db", "SELECT id FROM sales ORDER BY rowid DESC LIMIT 1");
  };
  // Sold while another writer holds the master data: stored, its stock left owed.
  auto sell_locked_out = [&](const Process& p) {
    std::string sale;
    sqlite3* lock = nullptr;
    EXPECT_EQ(sqlite3_open(mt_file.c_str(), &lock), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(Sell()) << p.Err();
    sale = newest_sale();
    sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    return sale;
  };
  {
    Process seeded = Process::Start(dir_);
    WaitServing(seeded);
    seeded.Signal(SIGTERM);
    ASSERT_EQ(seeded.Wait(30s), std::optional<int>(0));
  }
  // Sales without promotions: their counters are the one master-data write a sale waits for.
  Write("pos-mt.db", "UPDATE promotions SET is_active = 0");
  {
    Process p = Process::Start(dir_);
    WaitServing(p);
    PrepareSelling();
    ASSERT_FALSE(HasFatalFailure());
    const std::string first = sell_locked_out(p);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(movements_of(first), 0);
    EXPECT_NE(p.Err().find("stock deduction failed for sale " + first), std::string::npos)
        << p.Err();
    p.Signal(SIGTERM);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0));
    first_ = first;
  }
  EXPECT_EQ(movements_of(first_), 0);
  {
    Process again = Process::Start(dir_);
    WaitServing(again);
    EXPECT_EQ(movements_of(first_), 1) << again.Err();
    EXPECT_NE(again.Err().find("la venta " + first_ +
                               " recibió ahora sus usos de promoción y su descuento de stock"),
              std::string::npos)
        << again.Err();
    // While running: the next sale that gets through brings the owed one along.
    const std::string second = sell_locked_out(again);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(movements_of(second), 0);
    ASSERT_TRUE(Sell()) << again.Err();
    EXPECT_EQ(movements_of(second), 1);
    EXPECT_EQ(movements_of(newest_sale()), 1);
    again.Signal(SIGTERM);
    ASSERT_EQ(again.Wait(30s), std::optional<int>(0));
  }
  // A further start writes nothing twice.
  Process third = Process::Start(dir_);
  WaitServing(third);
  third.Signal(SIGTERM);
  ASSERT_EQ(third.Wait(30s), std::optional<int>(0));
  EXPECT_EQ(movements_of(first_), 1);
  EXPECT_EQ(StockMovements(), Sales());
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sale_effects_pending"), 0);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM sale_effects_applied"), 0);
}

TEST_F(SalesAcrossACrash, CafBehindTheStoredSalesGoesOnAfterThem) {
  {
    Process p = Process::Start(dir_);
    WaitServing(p);
    PrepareSelling();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Sell()) << p.Err();
    p.Signal(SIGTERM);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0));
  }
  ASSERT_EQ(HighestFolio(), 3);
  // The file as a power cut could leave it: its last unflushed writes lost.
  WriteCaf();

  Process again = Process::Start(dir_);
  WaitServing(again);
  ASSERT_TRUE(Sell()) << again.Err();
  EXPECT_EQ(HighestFolio(), 4);
  EXPECT_EQ(RepeatedFolios(), 0);
  EXPECT_NE(ReadFile(dir_ / "caf.json").find("\"folio_actual\": 4"), std::string::npos)
      << ReadFile(dir_ / "caf.json");
  const std::string log = again.Out() + again.Err();
  EXPECT_NE(log.find("folio_actual 0, último folio guardado 3"), std::string::npos) << log;
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(30s), std::optional<int>(0));
}

// Waits for the server, signs the test cashier in and opens a shift; the session cookie, or
// empty after reporting what went wrong.
std::string SignInWithOpenShift(const Process& p, int port, const std::string& opening_cash) {
  auto deadline = std::chrono::steady_clock::now() + 90s;
  std::string status;
  while (status.empty() && std::chrono::steady_clock::now() < deadline) {
    status = Get(port, "/static/none.css");
    if (status.empty()) std::this_thread::sleep_for(100ms);
  }
  if (status != "HTTP/1.1 404 Not Found") {
    ADD_FAILURE() << "no answer: " << p.Err();
    return "";
  }
  Answer login = Send(port, "POST", "/login", "username=Cajero+Prueba&password=1234");
  const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  Answer shift = Send(port, "POST", "/shift/open",
                      "cashier_id=cashier-001&opening_cash=" + opening_cash, cookie);
  if (login.status != 302 || shift.status != 200 ||
      shift.body.find("alert-error") != std::string::npos) {
    ADD_FAILURE() << "sign-in or shift opening failed: " << login.body << shift.body;
    return "";
  }
  return cookie;
}

// With the stdout backend every printer job lands on standard output behind its printer's name.
TEST_F(WorkingFolder, ACashSalePrintsTheReceiptAndOpensTheDrawerAndTheClosingPrintsItsReport) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"},
  "printing": {"enabled": true, "receipt_printer": "Caja Termica", "kitchen_printer": "Cocina",
               "paper_width_mm": 80})");
  WriteCaf();
  const char* old = std::getenv("POS_PRINT_BACKEND");
  std::string old_backend = old ? old : "";
  setenv("POS_PRINT_BACKEND", "stdout", 1);
  Process p = Process::Start(dir_);
  if (old) {
    setenv("POS_PRINT_BACKEND", old_backend.c_str(), 1);
  } else {
    unsetenv("POS_PRINT_BACKEND");
  }
  const std::string cookie = SignInWithOpenShift(p, port_, "5000");
  ASSERT_FALSE(cookie.empty());

  Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  const std::string total = Find(added.body, "<span class=\"cart-total\">\\$([^<]*)</span>");
  ASSERT_FALSE(total.empty()) << added.body;
  std::string whole = total;
  whole.erase(std::remove(whole.begin(), whole.end(), '.'), whole.end());
  const std::string tendered = std::to_string(std::stoll(whole) + 1000);
  Answer paid =
      Send(port_, "POST", "/pos/pay",
           "payment_method=cash&payment_amount=" + tendered + "&payment_reference=", cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;

  const std::string drawer("\x1b\x70\x00\x19\xfa", 5);
  const std::string cut("\x1d\x56\x42\x00", 4);
  std::string out = p.Out();
  const size_t receipt = out.find("[printer:Caja Termica]\n");
  ASSERT_NE(receipt, std::string::npos) << out;
  const size_t folio = out.find("Nro Boleta:", receipt);
  const size_t receipt_end = out.find(cut, receipt);
  ASSERT_NE(folio, std::string::npos);
  ASSERT_NE(receipt_end, std::string::npos);
  EXPECT_NE(out.find("$" + total, receipt), std::string::npos);
  EXPECT_NE(out.find("Vuelto:", receipt), std::string::npos);
  // The pulse right after the receipt, on its printer; then the kitchen order.
  EXPECT_EQ(out.substr(receipt_end + cut.size(), 23 + drawer.size()),
            "[printer:Caja Termica]\n" + drawer);
  const size_t order = out.find("[printer:Cocina]\n", receipt_end);
  ASSERT_NE(order, std::string::npos) << out;
  EXPECT_NE(out.find("*** COMANDA ***", order), std::string::npos);
  EXPECT_EQ(out.find("post-checkout hook failed"), std::string::npos) << out;

  Answer form = Send(port_, "GET", "/shift/close", "", cookie);
  const std::string shift_id = Find(form.body, "name=\"shift_id\" value=\"([^\"]+)\"");
  ASSERT_FALSE(shift_id.empty()) << form.body;
  Answer closed = Send(port_, "POST", "/shift/close",
                       "shift_id=" + shift_id + "&closing_cash=5000&notes=Sin+novedad", cookie);
  ASSERT_EQ(closed.status, 200);
  ASSERT_EQ(closed.body.find("alert-error"), std::string::npos) << closed.body;
  out = p.Out();
  const size_t report = out.find("CIERRE DIARIO Z", order);
  ASSERT_NE(report, std::string::npos) << out;
  EXPECT_NE(out.rfind("[printer:Caja Termica]\n", report), std::string::npos);
  EXPECT_NE(out.find("Cajero:", report), std::string::npos);
  EXPECT_NE(out.find("Sin novedad", report), std::string::npos);
  EXPECT_NE(out.find("Generado por QueltPOS", report), std::string::npos);
  EXPECT_NE(out.find(cut, report), std::string::npos);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
}

// The paper a customer takes home, read back from the jobs on standard output with the printer
// commands taken out and the text read in the printer's table, on 58, 76 and 80 mm: cups with
// paid add-ons (one, then two beside a $1.247.500 line), their receipt page, the kitchen order
// and the Z. Every line fits the paper, every figure of the stored sale and shift is whole, the
// lines table adds up to TOTAL, and the exempt cups print apart from the taxed drink.
struct Paper {
  int64_t mm;
  int columns;
  const char* encoding;
  friend void PrintTo(const Paper& p, std::ostream* os) { *os << p.mm << " mm"; }
};

class PrintedPaper : public WorkingFolder, public ::testing::WithParamInterface<Paper> {};

TEST_P(PrintedPaper, ReceiptsAddUpAndFitTheirPaper) {
  const Paper& paper = GetParam();
  {
    WriteSetup(R"(, "auth": {"test_cashier_pin": "1234", "root_password_hash": "Clave-Jefa-77"},
  "printing": {"enabled": true, "receipt_printer": "Caja", "paper_width_mm": )" +
               std::to_string(paper.mm) + R"(, "encoding": ")" + paper.encoding + R"("})");
    WriteCaf();
    ASSERT_EQ(setenv("POS_PRINT_BACKEND", "stdout", 1), 0);
    Process p = Process::Start(dir_);
    unsetenv("POS_PRINT_BACKEND");
    const std::string cookie = SignInWithOpenShift(p, port_, "5000");
    ASSERT_FALSE(cookie.empty());
    Answer login = Send(port_, "POST", "/login", "username=root&password=Clave-Jefa-77");
    const std::string root = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
    ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", root).status, 303);
    ASSERT_EQ(CreateConsoleProduct(port_, root, {"TORTA-GRANDE", "cat-postres", "4990", "19"}),
              303);
    const std::string cake =
        Texts("pos-mt.db", "SELECT id FROM products WHERE sku = 'TORTA-GRANDE'").at(0);

    // A Vaso Mediano of cream with Manjar and Azúcar Flor, made in its assistant.
    auto add_cup = [&] {
      Answer started =
          Send(port_, "POST", "/pos/compose/start?product_id=prod-vaso-mediano", "", cookie);
      const std::string act =
          "assistant_id=" + Find(started.body, "assistant_id=([^&\"]+)") + "&step=";
      Send(port_, "POST", "/pos/assistant/select", act + "0&product_id=prod-base-crema", cookie);
      Send(port_, "POST", "/pos/assistant/next", act + "0", cookie);
      Send(port_, "POST", "/pos/assistant/select", act + "1&product_id=prod-add-manjar", cookie);
      Send(port_, "POST", "/pos/assistant/select", act + "1&product_id=prod-add-azucar", cookie);
      Send(port_, "POST", "/pos/assistant/next", act + "1", cookie);
      Answer confirmed = Send(port_, "POST", "/pos/assistant/confirm", act + "2", cookie);
      EXPECT_NE(confirmed.head.find("pos:assistant-closed"), std::string::npos) << confirmed.body;
    };
    // Pays in cash; the sale's id.
    auto pay = [&](const std::string& pesos) {
      Answer paid = Send(
          port_, "POST", "/pos/pay",
          "payment_method=cash&payment_amount=" + pesos + "&payment_reference=&change_confirmed=1",
          cookie);
      EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
      return Find(paid.body, "href=\"/pos/receipt/([^\"]+)\"");
    };

    struct Sale {
      std::string id;
      int64_t total, exempt;
    };
    std::vector<Sale> sales;
    add_cup();
    Send(port_, "POST", "/pos/cart/add", "product_id=prod-001&quantity=1", cookie);
    sales.push_back({pay("10000"), 5600, 4400});
    add_cup();
    Send(port_, "POST", "/pos/cart/update", "index=0&quantity=2", cookie);
    Send(port_, "POST", "/pos/cart/add", "product_id=prod-001&quantity=1", cookie);
    Send(port_, "POST", "/pos/cart/add", "product_id=" + cake + "&quantity=250", cookie);
    sales.push_back({pay("1300000"), 1257500, 8800});

    const auto jobs = pos::printing::paper::Jobs(p.Out());
    std::vector<std::vector<std::string>> receipts, orders;
    for (const auto& [printer, job] : jobs) {
      auto lines = pos::printing::paper::Lines(pos::printing::paper::JobText(job));
      EXPECT_EQ(pos::printing::paper::LinesPastTheEdge(lines, paper.columns), "")
          << pos::printing::paper::JobText(job);
      if (job.find("Nro Boleta:") != std::string::npos) receipts.push_back(lines);
      if (job.find("*** COMANDA ***") != std::string::npos) orders.push_back(lines);
    }
    ASSERT_EQ(receipts.size(), 2u) << p.Out();
    EXPECT_EQ(orders.size(), 2u);
    for (size_t i = 0; i < sales.size(); ++i) {
      SCOPED_TRACE("sale " + std::to_string(i + 1));
      const auto& lines = receipts[i];
      std::string text;
      for (const auto& l : lines) text += l + "\n";
      using pos::printing::paper::AmountOf;
      EXPECT_EQ(pos::printing::paper::AmountColumnSum(lines), sales[i].total) << text;
      EXPECT_EQ(AmountOf(lines, "TOTAL:"), sales[i].total) << text;
      EXPECT_EQ(AmountOf(lines, "EXENTO:"), sales[i].exempt) << text;
      // The drink's $1.200 and the cake's carry the VAT; the cups carry none.
      const int64_t taxed = sales[i].total - sales[i].exempt;
      const int64_t net = (taxed * 100 + 59) / 119;
      EXPECT_EQ(AmountOf(lines, "NETO:"), net) << text;
      EXPECT_EQ(AmountOf(lines, "IVA:"), taxed - net) << text;
      EXPECT_NE(text.find("+ Azúcar Flor"), std::string::npos) << text;
      // Every stored figure is there whole: a line without priced add-ons its unit price and
      // total, a cup its own part and each add-on's amount, the sale its total and change.
      auto pesos = [](const std::string& hundredths) {
        return pos::money::Amount(std::stoll(hundredths)).CLPString();
      };
      const std::string sale = "sale_id = '" + sales[i].id + "'";
      for (const std::string& figure :
           Texts("pos-tx.db",
                 "SELECT unit_price FROM sale_items WHERE " + sale +
                     " AND id NOT IN (SELECT sale_item_id FROM sale_item_addons WHERE price > 0)"
                     " UNION ALL SELECT total FROM sale_items WHERE " +
                     sale +
                     " AND id NOT IN (SELECT sale_item_id FROM sale_item_addons WHERE price > 0)"
                     " UNION ALL SELECT i.total - (SELECT SUM(a.price * a.quantity) FROM "
                     "sale_item_addons a WHERE a.sale_item_id = i.id AND a.price > 0) FROM "
                     "sale_items i WHERE i." +
                     sale +
                     " AND i.id IN (SELECT sale_item_id FROM "
                     "sale_item_addons WHERE price > 0)"
                     " UNION ALL SELECT a.price * a.quantity FROM sale_item_addons a JOIN "
                     "sale_items i ON i.id = a.sale_item_id WHERE i." +
                     sale +
                     " AND a.price > 0"
                     " UNION ALL SELECT total FROM sales WHERE id = '" +
                     sales[i].id +
                     "'"
                     " UNION ALL SELECT change_given FROM payments WHERE " +
                     sale)) {
        EXPECT_TRUE(pos::printing::paper::ShowsWhole(lines, pesos(figure))) << pesos(figure) << "\n"
                                                                            << text;
      }
      for (const std::string& quantity :
           Texts("pos-tx.db", "SELECT quantity FROM sale_items WHERE " + sale)) {
        EXPECT_TRUE(pos::printing::paper::ShowsWhole(lines, quantity)) << quantity << "\n" << text;
      }

      // The receipt page shows the same rows, adding up to the same total.
      const std::string page = Send(port_, "GET", "/pos/receipt/" + sales[i].id, "", cookie).body;
      int64_t rows = 0;
      const std::regex amount_cell(
          "<tr class=\"(?:line|addon)\">.*?<td class=\"num\">(\\$[0-9.]+)</td></tr>");
      for (auto it = std::sregex_iterator(page.begin(), page.end(), amount_cell);
           it != std::sregex_iterator(); ++it) {
        rows += pos::printing::paper::PesosOf((*it)[1].str());
      }
      EXPECT_EQ(rows, sales[i].total) << page;
      EXPECT_EQ("$" + Find(page, "class=\"exento\">\\$([^<]*)<"),
                pos::money::Amount(sales[i].exempt * 100).CLPString())
          << page;
      EXPECT_EQ("$" + Find(page, "class=\"total\">\\$([^<]*)<"),
                pos::money::Amount(sales[i].total * 100).CLPString());
    }

    Answer form = Send(port_, "GET", "/shift/close", "", cookie);
    const std::string shift_id = Find(form.body, "name=\"shift_id\" value=\"([^\"]+)\"");
    ASSERT_FALSE(shift_id.empty()) << form.body;
    ASSERT_EQ(Send(port_, "POST", "/shift/close",
                   "shift_id=" + shift_id + "&closing_cash=1000000&notes=Sin+novedad", cookie)
                  .status,
              200);
    std::vector<std::string> z;
    for (const auto& [printer, job] : pos::printing::paper::Jobs(p.Out())) {
      if (job.find("CIERRE") != std::string::npos) {
        z = pos::printing::paper::Lines(pos::printing::paper::JobText(job));
      }
    }
    ASSERT_FALSE(z.empty()) << p.Out();
    std::string z_text;
    for (const auto& l : z) z_text += l + "\n";
    EXPECT_EQ(pos::printing::paper::LinesPastTheEdge(z, paper.columns), "") << z_text;
    for (const std::string& figure :
         Texts("pos-tx.db",
               "SELECT opening_cash FROM shifts UNION ALL SELECT closing_cash FROM "
               "shifts UNION ALL SELECT expected_cash FROM shifts UNION ALL SELECT "
               "total_sales FROM shifts")) {
      const std::string shown = pos::money::Amount(std::stoll(figure)).CLPString();
      EXPECT_TRUE(pos::printing::paper::ShowsWhole(z, shown)) << shown << "\n" << z_text;
    }
    for (const char* label : {"Boleta inicial:", "Cant. boletas:", "Ticket promedio:"}) {
      EXPECT_NE(z_text.find(label), std::string::npos) << label << "\n" << z_text;
    }
    EXPECT_EQ(z_text.find(".."), std::string::npos) << z_text;

    ASSERT_EQ(p.Signal(SIGTERM), 0);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  }
}

// 58 mm in the printer's PC table, 76 and 80 mm in UTF-8.
INSTANTIATE_TEST_SUITE_P(Widths, PrintedPaper,
                         ::testing::Values(Paper{58, 32, "cp858"}, Paper{76, 42, "utf-8"},
                                           Paper{80, 48, ""}),
                         [](const auto& info) { return std::to_string(info.param.mm) + "mm"; });

// What a person reads on an electronic-boleta till's paper, on 58, 76 and 80 mm, in the PC
// tables and UTF-8. A line of three cups reads per cup, the receipt and the kitchen order
// alike; a long add-on name keeps its one "+"; the table's heads are whole; the boleta's number
// is the service's, and while there is none the paper says so and names the till's number as
// the sale's; the web copy's address joins back whole; "×" prints "x" where the table lacks it.
class ReadPaper : public WorkingFolder, public ::testing::WithParamInterface<Paper> {};

TEST_P(ReadPaper, ReceiptsAndKitchenOrdersReadAsWhatWasSold) {
  using namespace pos::printing::paper;
  const Paper& paper = GetParam();
  pos::fakes::FakeDTEService service;
  ASSERT_TRUE(service.Start());
  // The first boleta is refused, as a service without folios left answers.
  service.SetAnswer("/api/pos/boleta", {200, R"({"ok":false,"error":"sin folios disponibles"})"});
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"},
  "dte": {"enabled": true, "base_url": ")" +
             service.BaseURL() + R"(", "timeout_seconds": 5},
  "printing": {"enabled": true, "receipt_printer": "Caja", "kitchen_printer": "Cocina",
               "paper_width_mm": )" +
             std::to_string(paper.mm) + R"(, "encoding": ")" + paper.encoding + R"("})");
  WriteCaf();
  ASSERT_EQ(setenv("POS_PRINT_BACKEND", "stdout", 1), 0);
  Process p = Process::Start(dir_);
  unsetenv("POS_PRINT_BACKEND");
  const std::string cookie = SignInWithOpenShift(p, port_, "5000");
  ASSERT_FALSE(cookie.empty());
  const std::string topping = "Topping de chocolate belga con almendras";
  Write("pos-mt.db", "UPDATE products SET name = '" + topping + "' WHERE id = 'prod-add-manjar'");

  auto pay = [&] {
    Answer paid = Send(
        port_, "POST", "/pos/pay",
        "payment_method=cash&payment_amount=100000&payment_reference=&change_confirmed=1", cookie);
    EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    return Find(paid.body, "href=\"/pos/receipt/([^\"]+)\"");
  };
  // Three cups of cream with the topping, made in the assistant, and a drink sold by 1.5.
  Answer started =
      Send(port_, "POST", "/pos/compose/start?product_id=prod-vaso-mediano", "", cookie);
  const std::string act = "assistant_id=" + Find(started.body, "assistant_id=([^&\"]+)") + "&step=";
  Send(port_, "POST", "/pos/assistant/select", act + "0&product_id=prod-base-crema", cookie);
  Send(port_, "POST", "/pos/assistant/next", act + "0", cookie);
  Send(port_, "POST", "/pos/assistant/select", act + "1&product_id=prod-add-manjar", cookie);
  Send(port_, "POST", "/pos/assistant/next", act + "1", cookie);
  Answer confirmed = Send(port_, "POST", "/pos/assistant/confirm", act + "2", cookie);
  ASSERT_NE(confirmed.head.find("pos:assistant-closed"), std::string::npos) << confirmed.body;
  Send(port_, "POST", "/pos/cart/update", "index=0&quantity=3", cookie);
  Send(port_, "POST", "/pos/cart/factor/add", "product_id=prod-001&factor=1.5", cookie);
  std::vector<std::string> ids = {pay()};
  // The next one is issued; then the service is down.
  service.SetAnswer("/api/pos/boleta",
                    {200, R"({"ok":true,"folio":5001,"track_id":"T-5001","estado":"ENVIADO",)"
                          R"("sent":true,"archivo":"boleta-39-5001.xml"})"});
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-001&quantity=1", cookie);
  ids.push_back(pay());
  service.Stop();
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-001&quantity=1", cookie);
  ids.push_back(pay());

  std::vector<std::string> receipts, orders;
  for (const auto& [printer, job] : Jobs(p.Out())) {
    const std::string text = JobText(job);
    if (text.find("TOTAL:") != std::string::npos) receipts.push_back(text);
    if (text.find("*** COMANDA ***") != std::string::npos) orders.push_back(text);
  }
  ASSERT_EQ(receipts.size(), 3u) << p.Out();
  ASSERT_EQ(orders.size(), 3u) << p.Out();
  auto trimmed = [](const std::string& l) {
    const size_t start = l.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : l.substr(start);
  };
  // ICU's stand-in where the table lacks the sign.
  const std::string times = std::string(paper.encoding) == "cp437" ? "*" : "×";
  for (const auto& text : {receipts[0], orders[0]}) {
    SCOPED_TRACE(text);
    const auto lines = Lines(text);
    EXPECT_EQ(LinesPastTheEdge(lines, paper.columns), "");
    // The text held no "?": none may stand for a character the table lacks.
    EXPECT_EQ(text.find('?'), std::string::npos);
    EXPECT_NE(text.find("Cantidad: 1.5 " + times + " $"), std::string::npos);
    // The topping's name goes on as it wraps, behind its one "+".
    int pluses = 0;
    for (const auto& l : lines) {
      const std::string t = trimmed(l);
      if (t.rfind("+", 0) == 0 &&
          (t.find("Topping") != std::string::npos || t.find("almendras") != std::string::npos ||
           t.find("belga") != std::string::npos)) {
        ++pluses;
      }
      // Never a count of add-ons times a count of bars.
      EXPECT_FALSE(std::regex_search(t, std::regex(R"(^\+ \d+x \d)"))) << t;
    }
    EXPECT_EQ(pluses, 1);
  }
  // The cream reads per cup and the same on both papers: three cups hold what is stored.
  auto cream_row = [&](const std::string& text) {
    for (const auto& l : Lines(text)) {
      if (l.find("barra") != std::string::npos) return trimmed(l);
    }
    return std::string();
  };
  const std::string cream = cream_row(orders[0]);
  EXPECT_EQ(cream, cream_row(receipts[0]));
  std::smatch bars;
  ASSERT_TRUE(std::regex_search(cream, bars, std::regex(R"(^\+ (\d+)(\.5)? barras? .* c/u$)")))
      << cream << "\n"
      << orders[0];
  const int64_t per_cup = std::stoll(bars[1].str()) * 2 + (bars[2].matched ? 1 : 0);
  EXPECT_EQ(std::to_string(per_cup * 3),
            Texts("pos-tx.db",
                  "SELECT a.base_bar_units FROM sale_item_addons a JOIN sale_items i "
                  "ON i.id = a.sale_item_id WHERE a.base_bar_units > 0 AND i.sale_id = '" +
                      ids[0] + "'")
                .at(0));

  const std::string boleta_row = "Boleta N° ";
  for (size_t i = 0; i < receipts.size(); ++i) {
    SCOPED_TRACE(receipts[i]);
    const auto lines = Lines(receipts[i]);
    // The heads whole: "Cant" over the quantities, nothing cut.
    const auto head = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("Producto", 0) == 0;
    });
    ASSERT_NE(head, lines.end());
    EXPECT_TRUE(std::regex_search(*head, std::regex(R"(^Producto +Cant +Precio +Total$)")))
        << *head;
    EXPECT_EQ(receipts[i].find("Nro Boleta"), std::string::npos);
    // The till's number as the sale's in every case: the one the kitchen order calls.
    EXPECT_NE(receipts[i].find("Venta N° " + std::to_string(i + 1) + "\n"), std::string::npos);
    EXPECT_NE(orders[i].find("Orden: " + std::to_string(i + 1) + "\n"), std::string::npos);
    if (i == 1) {
      EXPECT_NE(receipts[i].find("Boleta N° 5001\n"), std::string::npos);
      EXPECT_EQ(receipts[i].find("pendiente"), std::string::npos);
    } else {
      EXPECT_NE(receipts[i].find("Boleta electrónica pendiente\n"), std::string::npos);
      EXPECT_EQ(receipts[i].find(boleta_row), std::string::npos);
    }
    // The web copy's address: its lines joined give it back, the host and port on one line.
    const std::string host = "http://127.0.0.1:" + std::to_string(port_);
    auto at = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("Copia Web:", 0) == 0; });
    ASSERT_NE(at, lines.end());
    std::string address = trimmed(at->substr(std::string("Copia Web:").size()));
    EXPECT_TRUE(address.empty() || address.rfind(host, 0) == 0) << address;
    for (++at; at != lines.end() && at->find("Gracias") == std::string::npos; ++at) {
      if (address.empty()) {
        EXPECT_EQ(at->rfind(host, 0), 0u) << *at;
      }
      address += *at;
    }
    EXPECT_EQ(address, host + "/pos/receipt/" + ids[i]);
    // The web copy names the same number as the paper.
    const std::string page = Send(port_, "GET", "/pos/receipt/" + ids[i], "", cookie).body;
    EXPECT_EQ(page.find("Nro Boleta"), std::string::npos) << page;
    if (i == 1) {
      EXPECT_NE(page.find("<span class=\"bold boleta-folio\">5001</span>"), std::string::npos)
          << page;
    } else {
      EXPECT_NE(page.find("Boleta electrónica pendiente"), std::string::npos) << page;
      EXPECT_NE(page.find("<span>Venta N°</span><span class=\"bold folio\">" +
                          std::to_string(i + 1) + "</span>"),
                std::string::npos)
          << page;
    }
  }
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

// 58 mm in the table without "×", 76 mm in a PC table with it, 80 mm in UTF-8.
INSTANTIATE_TEST_SUITE_P(Widths, ReadPaper,
                         ::testing::Values(Paper{58, 32, "cp437"}, Paper{76, 42, "cp858"},
                                           Paper{80, 48, "utf-8"}),
                         [](const auto& info) { return std::to_string(info.param.mm) + "mm"; });

// A receipt printer that fails never fails the sale: the warning is logged, the drawer stays
// shut and the kitchen order still goes to its own printer.
TEST_F(WorkingFolder, AFailingReceiptPrinterLeavesTheSaleStoredAndTheDrawerShut) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"},
  "printing": {"enabled": true, "receipt_printer": "Caja Termica", "kitchen_printer": "Cocina"})");
  WriteCaf();
  fs::create_directories(dir_ / "bin");
  WriteFile(dir_ / "bin" / "lp",
            "#!/bin/sh\n"
            "here=\"$(dirname \"$0\")\"\n"
            "echo \"$2\" >> \"$here/lp.calls\"\n"
            "if [ \"$2\" = \"Caja Termica\" ]; then echo 'impresora sin papel' >&2; exit 1; fi\n"
            "cat >> \"$here/lp.jobs\"\n");
  fs::permissions(dir_ / "bin" / "lp", fs::perms::owner_all);
  Process p = StartWithStandInsFirst(dir_);
  const std::string cookie = SignInWithOpenShift(p, port_, "0");
  ASSERT_FALSE(cookie.empty());
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  Answer paid = Send(
      port_, "POST", "/pos/pay",
      "payment_method=cash&payment_amount=100000&payment_reference=&change_confirmed=1", cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;

  EXPECT_EQ(ReadFile(dir_ / "bin" / "lp.calls"), "Caja Termica\nCocina\n");
  const std::string jobs = ReadFile(dir_ / "bin" / "lp.jobs");
  EXPECT_NE(jobs.find("*** COMANDA ***"), std::string::npos) << jobs;
  EXPECT_EQ(jobs.find(std::string("\x1b\x70", 2)), std::string::npos);
  const std::string err = p.Err();
  EXPECT_NE(err.find("Warning: post-checkout hook failed: "), std::string::npos) << err;
  EXPECT_NE(err.find("impresora sin papel"), std::string::npos) << err;

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments"), 1);
}

// A paused queue would hold the receipt and the drawer pulse and let them out whenever someone
// resumes it: the till sends nothing there, the sale is still stored and the console says why.
TEST_F(WorkingFolder, APausedQueueGetsNoJobAndThePrinterTestsSaySo) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234", "root_password_hash": "Clave-Jefa-77"},
  "printing": {"enabled": true, "receipt_printer": "Caja"})");
  WriteCaf();
  fs::create_directories(dir_ / "bin");
  WriteFile(dir_ / "bin" / "lp",
            "#!/bin/sh\n"
            "echo \"$2\" >> \"$(dirname \"$0\")/lp.calls\"\n");
  WriteFile(dir_ / "bin" / "lpstat",
            "#!/bin/sh\n"
            "case \"$1\" in\n"
            "  -d) echo 'system default destination: Caja';;\n"
            "  -v) echo 'device for Caja: usb://Maker/Model';;\n"
            "  -p) echo 'printer Caja disabled since Wed 16 Dec 2026 10:00:00 UTC -'; "
            "printf '\\tPaused\\n';;\n"
            "  -a) echo 'Caja accepting requests since Wed 16 Dec 2026 10:00:00 UTC';;\n"
            "esac\n");
  fs::permissions(dir_ / "bin" / "lp", fs::perms::owner_all);
  fs::permissions(dir_ / "bin" / "lpstat", fs::perms::owner_all);
  Process p = StartWithStandInsFirst(dir_);
  const std::string cookie = SignInWithOpenShift(p, port_, "0");
  ASSERT_FALSE(cookie.empty());
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  Answer paid = Send(
      port_, "POST", "/pos/pay",
      "payment_method=cash&payment_amount=100000&payment_reference=&change_confirmed=1", cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_NE(p.Err().find("la impresora Caja está en pausa"), std::string::npos) << p.Err();

  Answer login = Send(port_, "POST", "/login", "username=root&password=Clave-Jefa-77");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string root = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  Answer drawer = Send(port_, "POST", "/admin/settings/print-test/drawer", "", root);
  EXPECT_EQ(Find(drawer.head, "Location: ([^\r\n]*)"),
            "/admin?section=settings&tab=printing&msg=Error+gaveta%3A+la+impresora+Caja+est%C3%A1+"
            "en+pausa");
  Answer settings = Send(port_, "GET", "/admin?section=settings", "", root);
  EXPECT_NE(settings.body.find("Caja [USB] [predeterminada] [en pausa]"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "lp.calls")) << ReadFile(dir_ / "bin" / "lp.calls");

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
}

}  // namespace
