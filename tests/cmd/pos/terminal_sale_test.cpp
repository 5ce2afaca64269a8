// Card sales through the real executable and the selling screen's routes, with the card
// terminal's peer faked on 127.0.0.1: an approved charge stores one sale carrying the
// terminal's reference; a refused one stores nothing and keeps the cart.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <stdlib.h>

#include "base/json.h"
#include "base/text.h"
#include "cmd/pos/pos_process.h"
#include "fakes/fake_bridge.h"
#include "fakes/fake_mercadopago.h"

namespace {

using namespace pos::process;
using namespace std::chrono_literals;

class TerminalSale : public WorkingFolder {
 protected:
  // Starts the till, logs in and opens a shift; the cookie of the session.
  void WaitUp(Process& p) {
    auto deadline = std::chrono::steady_clock::now() + 90s;
    std::string status;
    while (status.empty() && std::chrono::steady_clock::now() < deadline) {
      status = Get(port_, "/static/none.css");
      if (status.empty()) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(status, "HTTP/1.1 404 Not Found") << p.Err();
  }
  std::string StartSelling(Process& p) {
    WaitUp(p);
    Answer login = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
    EXPECT_EQ(login.status, 302) << login.body;
    const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
    Answer shift =
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cookie);
    EXPECT_EQ(shift.status, 200);
    return cookie;
  }
  std::string CartTotal(const std::string& cookie) {
    return Find(Send(port_, "GET", "/pos/cart", "", cookie).body,
                "<span class=\"cart-total\">([^<]*)</span>");
  }
  // Starts the fake Transbank bridge answering `sale` to every charge, and writes the till's
  // settings with the bridge at its address.
  void StartBridge(pos::fakes::FakeBridge& bridge, const std::string& sale) {
    ASSERT_TRUE(bridge.Start());
    bridge.SetAnswer("POST", "/sale", {200, sale});
    WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"}, "tbk": {"enabled": true, "base_url": ")" +
               bridge.BaseURL() + R"("})");
  }
  void Stop(Process& p) {
    ASSERT_GT(p.pid, 0) << p.Err();  // kill(-1) would signal every process we own
    ASSERT_EQ(p.Signal(SIGTERM), 0);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  }
};

// The words of the refusal the cashier reads on the pay form.
std::string Refusal(const Answer& a) {
  return Find(a.body,
              "alert-error\" role=\"alert\"><span aria-hidden=\"true\">[^<]*</span> ([^<]*)</div>");
}

TEST_F(TerminalSale, TransbankCardSaleStoresTheAuthorizationCode) {
  pos::fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(
      StartBridge(bridge, R"({"Success":false,"ResponseCode":5,"ResponseMessage":"Rechazada"})"));
  WriteCaf();
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);

  Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  ASSERT_EQ(added.status, 200);
  const std::string total = CartTotal(cookie);
  ASSERT_EQ(total, "$1.620");

  // Refused by the pinpad: the cashier reads it once, with the amount as money and the code
  // that finds it on the pinpad; the ticket is in the log. The cart stays as it was.
  Answer refused = Send(port_, "POST", "/pos/pay",
                        "payment_method=debit&payment_amount=1620&payment_reference=", cookie);
  EXPECT_EQ(Refusal(refused), "Transacción rechazada por la terminal ($1.620, código 5)")
      << refused.body;
  EXPECT_EQ(CartTotal(cookie), total);

  bridge.SetAnswer(
      "POST", "/sale",
      {200, R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH77","Amount":1620,
                "RealDate":"16/12/2026","Voucher":["VOUCHER DEBITO","TOTAL $1.620"]})"});
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=debit&payment_amount=1620&payment_reference=", cookie);
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  auto sales = bridge.RequestsTo("/sale");
  ASSERT_EQ(sales.size(), 2u);
  EXPECT_NE(sales[1].body.find(R"("amount":1620,)"), std::string::npos) << sales[1].body;
  Stop(p);

  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments"), 1);
  EXPECT_EQ(Texts("pos-tx.db", "SELECT method || ' ' || reference || ' ' || amount FROM payments"),
            std::vector<std::string>{"debit AUTH77 162000"});
  EXPECT_NE(p.Err().find("[tbk-authorizer] ERROR cobro no aprobado: monto=1620 ticket="),
            std::string::npos)
      << p.Err();
}

// A used-up range is told in the cashier's words, on the selling screen and when paying, and no
// card is charged for a sale that could get no folio.
TEST_F(TerminalSale, NoCardIsChargedWithoutAFolioForTheSale) {
  pos::fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(StartBridge(bridge, R"({"Success":true,"AuthorizationCode":"A1"})"));
  WriteFile(dir_ / "caf.json", R"({"fecha_carga": "2026-01-01", "folio_inicial": 1,
      "folio_final": 5, "folio_actual": 5, "alerta_folios_pct": 10})");
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  EXPECT_NE(Send(port_, "GET", "/pos", "", cookie)
                .body.find("No quedan folios: cargue un nuevo rango (caf.json)."),
            std::string::npos);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  Answer refused = Send(port_, "POST", "/pos/pay",
                        "payment_method=debit&payment_amount=1620&payment_reference=", cookie);
  EXPECT_EQ(Refusal(refused), "No quedan folios: cargue un nuevo rango (caf.json).")
      << refused.body;
  EXPECT_TRUE(bridge.RequestsTo("/sale").empty());
  Stop(p);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
}

// A product whose price an earlier version let the console store below $0 still sells into the
// cart; the sale it makes is one the till does not store, so it is refused before the card
// terminal is asked: no charge to reverse, nothing stored, the cart kept for the cashier to mend.
TEST_F(TerminalSale, ASaleTheTillWouldNotStoreChargesNoCard) {
  pos::fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(
      StartBridge(bridge, R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH12"})"));
  WriteCaf();
  {
    Process first = Process::Start(dir_);
    WaitUp(first);
    Stop(first);
  }
  Write("pos-mt.db",
        "UPDATE products SET price = -500 WHERE id = 'prod-013';"
        "UPDATE promotions SET is_active = 0");
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  for (const char* product : {"prod-003", "prod-013"}) {
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add",
                   std::string("product_id=") + product + "&quantity=1", cookie)
                  .status,
              200);
  }
  ASSERT_EQ(CartTotal(cookie), "$1.795");
  Answer refused = Send(port_, "POST", "/pos/pay",
                        "payment_method=debit&payment_amount=1795&payment_reference=", cookie);
  EXPECT_EQ(Refusal(refused),
            "La venta no se registró: el precio de &quot;Empanada de Pino&quot; es negativo (-$5)")
      << refused.body;
  EXPECT_TRUE(bridge.RequestsTo("/sale").empty()) << "no card charged for a refused sale";
  EXPECT_EQ(CartTotal(cookie), "$1.795") << "the cart stays";
  Stop(p);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments"), 0);
}

// The bridge's own words reach the cashier as one short line, however long or broken its
// answer: a refused charge, an error answer and a health report each show at most 200 of its
// characters on one line, and the log keeps the rest.
TEST_F(TerminalSale, TheBridgesWordsReachTheCashierAsOneShortLine) {
  std::string words;  // about 1.000 characters on many lines, its end only in the log
  for (int i = 0; words.size() < 1000; ++i)
    words += "Linea " + std::to_string(i) + " del puente\r\n";
  words += "FIN-DEL-MENSAJE";
  const std::string quoted = pos::json::Write(pos::json::Value(words));
  pos::fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(StartBridge(bridge, "{}"));
  WriteCaf();
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);

  struct Case {
    std::string name, path;
    pos::fakes::FakeBridge::Answer answer;
  } cases[] = {
      {"refused by the pinpad",
       "/sale",
       {200, R"({"Success":false,"ResponseCode":5,"ResponseMessage":)" + quoted + "}"}},
      {"an error answer", "/sale", {500, words}},
      {"an error answer of its own",
       "/sale",
       {400, R"({"error":"rechazo","code":"E7","details":)" + quoted + "}"}},
      {"a health report",
       "/health",
       {200, R"({"status":"error","port_open":false,"error":)" + quoted + "}"}},
      {"a failing health check", "/health", {500, words}},
  };
  for (const Case& c : cases) {
    bridge.SetAnswer(c.path == "/sale" ? "POST" : "GET", c.path, c.answer);
    std::string shown;
    if (c.path == "/sale") {
      Answer refused = Send(port_, "POST", "/pos/pay",
                            "payment_method=debit&payment_amount=1620&payment_reference=", cookie);
      shown = Refusal(refused);
    } else {
      Answer health = Send(port_, "GET", "/pos/payment/health?method=debit", "", cookie);
      auto v = pos::json::Parse(health.body);
      ASSERT_TRUE(v && v->contains("error")) << c.name << ": " << health.body;
      shown = (*v)["error"].get<std::string>();
    }
    EXPECT_NE(shown.find("Linea 0 del puente Linea 1"), std::string::npos)
        << c.name << ": " << shown;
    EXPECT_EQ(shown.find_first_of("\r\n"), std::string::npos) << c.name << ": " << shown;
    EXPECT_EQ(shown.find("FIN-DEL-MENSAJE"), std::string::npos) << c.name;
    // The bridge's part, from its first word to the "…" that ends it.
    const size_t from = shown.find("Linea 0"), to = shown.find("\xE2\x80\xA6");
    ASSERT_NE(to, std::string::npos) << c.name << ": " << shown;
    EXPECT_LE(pos::text::RuneCount(shown.substr(from, to - from)), 200u) << c.name;
  }
  Stop(p);
  const std::string log = p.Err();
  EXPECT_NE(log.find("FIN-DEL-MENSAJE"), std::string::npos) << log.substr(0, 2000);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
}

// A card payment names the cart state its tab showed, as the other payments do: a tab that
// missed a change made elsewhere charges nothing on the terminal; one that shows the cart as it
// is charges it.
TEST_F(TerminalSale, TransbankChargesOnlyTheCartTheTabShows) {
  pos::fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(
      StartBridge(bridge, R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH91"})"));
  WriteCaf();
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  auto version = [&] {
    return Find(Send(port_, "GET", "/pos/cart", "", cookie).body, "data-cart-version=\"([0-9]+)\"");
  };
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  const std::string shown = version();
  ASSERT_FALSE(shown.empty());
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-001&quantity=1", cookie);

  Answer stale = Send(port_, "POST", "/pos/quickpay", "method=debit&cart_version=" + shown, cookie);
  EXPECT_NE(stale.body.find("El carrito cambió en otra pestaña"), std::string::npos) << stale.body;
  EXPECT_NE(stale.head.find("pos:cart-stale"), std::string::npos) << stale.head;
  EXPECT_TRUE(bridge.RequestsTo("/sale").empty());

  Answer paid =
      Send(port_, "POST", "/pos/quickpay", "method=debit&cart_version=" + version(), cookie);
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_EQ(bridge.RequestsTo("/sale").size(), 1u);
  Stop(p);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sale_items"), 2);
}

// Change comes from the cash received only, whatever the card terminal would approve: a split
// whose change passes its cash is refused before the terminal is asked, stores nothing, uses no
// folio and keeps the cart; a cash excess gives change, and so does a card for its share with
// cash over the rest. The demo promotions are off, so the Empanada costs its $2.200.
TEST_F(TerminalSale, ChangeComesFromTheCashReceivedOnly) {
  pos::fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(
      StartBridge(bridge, R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH55"})"));
  WriteCaf();
  {
    Process first = Process::Start(dir_);
    WaitUp(first);
    Stop(first);
  }
  Write("pos-mt.db", "UPDATE promotions SET is_active = 0");
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-013&quantity=1", cookie).status,
            200);
  ASSERT_EQ(CartTotal(cookie), "$2.200");

  const struct {
    const char* payments;
    const char* refusal;
  } refused[] = {
      {"payment_method=cash&payment_method=debit&payment_amount=1000&payment_amount=5000"
       "&payment_reference=&payment_reference=",
       "El vuelto ($3.800) supera el efectivo recibido ($1.000)"},
      {"payment_method=debit&payment_method=cash&payment_amount=22000&payment_amount=0"
       "&payment_reference=&payment_reference=",
       // A cash row of nothing is no payment, refused before its change is weighed.
       "El pago con Efectivo es de $0: escriba el monto o quite la fila"},
  };
  for (const auto& c : refused) {
    Answer a = Send(port_, "POST", "/pos/pay", c.payments, cookie);
    EXPECT_EQ(a.status, 200) << c.payments;
    EXPECT_NE(a.body.find("alert-error"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find(c.refusal), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("alert-success"), std::string::npos) << c.payments;
  }
  EXPECT_TRUE(bridge.RequestsTo("/sale").empty()) << "no card charged for a refused split";
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments"), 0);
  EXPECT_EQ(CartTotal(cookie), "$2.200") << "the cart stays";

  // Cash over the total gives its change; then a card for $1.200 exactly, and $2.000 in cash
  // for the $1.000 left, gives $1.000 back.
  Answer cash = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=5000&payment_reference=", cookie);
  ASSERT_NE(cash.body.find("alert-success"), std::string::npos) << cash.body;
  EXPECT_EQ(Find(cash.body, "sc-folio\">([0-9]+)<"), "1") << "the refusals used no folio";
  EXPECT_EQ(Find(cash.body, "sc-change-value\">([^<]*)<"), "$2.800");
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-013&quantity=1", cookie);
  Answer split = Send(port_, "POST", "/pos/pay",
                      "payment_method=debit&payment_method=cash&payment_amount=1200"
                      "&payment_amount=2000&payment_reference=&payment_reference=",
                      cookie);
  ASSERT_NE(split.body.find("alert-success"), std::string::npos) << split.body;
  EXPECT_EQ(Find(split.body, "sc-folio\">([0-9]+)<"), "2");
  EXPECT_EQ(Find(split.body, "sc-change-value\">([^<]*)<"), "$1.000");
  auto charged = bridge.RequestsTo("/sale");
  ASSERT_EQ(charged.size(), 1u);
  EXPECT_NE(charged[0].body.find(R"("amount":1200,)"), std::string::npos) << charged[0].body;
  Stop(p);

  EXPECT_EQ(Texts("pos-tx.db", "SELECT folio_number FROM sales ORDER BY folio_number"),
            (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(
      Texts("pos-tx.db",
            "SELECT p.method || ' ' || p.amount || ' ' || p.change_given FROM payments p "
            "JOIN sales s ON s.id = p.sale_id ORDER BY s.folio_number, p.amount"),
      (std::vector<std::string>{"cash 500000 280000", "debit 120000 0", "cash 200000 100000"}));
}

// Change past the largest note ($20.000) is most likely two amounts run together: unless the
// form says the cashier confirmed it, the payment is refused in words the form shows, before any
// card is charged, storing nothing and keeping the cart. Confirmed, it is stored as typed; change
// of the largest note itself needs no confirmation. The Empanada costs its $2.200.
TEST_F(TerminalSale, ChangePastTheLargestNoteIsStoredOnlyConfirmed) {
  pos::fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(
      StartBridge(bridge, R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH56"})"));
  WriteCaf();
  {
    Process first = Process::Start(dir_);
    WaitUp(first);
    Stop(first);
  }
  Write("pos-mt.db", "UPDATE promotions SET is_active = 0");
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-013&quantity=1", cookie).status,
            200);
  ASSERT_EQ(CartTotal(cookie), "$2.200");

  const std::string cash = "payment_method=cash&payment_reference=&payment_amount=";
  const struct {
    std::string form;
    const char* refusal;
  } refused[] = {
      {cash + "22201", "El vuelto sería $20.001: confirme el monto recibido"},
      {cash + "108020000", "El vuelto sería $108.017.800: confirme el monto recibido"},
      {cash + "108020000&change_confirmed=0",
       "El vuelto sería $108.017.800: confirme el monto recibido"},
      {cash + "108020000&change_confirmed=yes",
       "El vuelto sería $108.017.800: confirme el monto recibido"},
      {"payment_method=debit&payment_method=cash&payment_amount=1200&payment_amount=30000"
       "&payment_reference=&payment_reference=",
       "El vuelto sería $29.000: confirme el monto recibido"},
  };
  for (const auto& c : refused) {
    Answer a = Send(port_, "POST", "/pos/pay", c.form, cookie);
    EXPECT_EQ(a.status, 200) << c.form;
    EXPECT_EQ(Refusal(a), c.refusal) << a.body;
  }
  EXPECT_TRUE(bridge.RequestsTo("/sale").empty()) << "no card charged for a refused payment";
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments"), 0);
  EXPECT_EQ(CartTotal(cookie), "$2.200") << "the cart stays";

  Answer confirmed = Send(port_, "POST", "/pos/pay", cash + "108020000&change_confirmed=1", cookie);
  ASSERT_NE(confirmed.body.find("alert-success"), std::string::npos) << confirmed.body;
  EXPECT_EQ(Find(confirmed.body, "sc-change-value\">([^<]*)<"), "$108.017.800");
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-013&quantity=1", cookie);
  Answer largest_note = Send(port_, "POST", "/pos/pay", cash + "22200", cookie);
  ASSERT_NE(largest_note.body.find("alert-success"), std::string::npos) << largest_note.body;
  EXPECT_EQ(Find(largest_note.body, "sc-change-value\">([^<]*)<"), "$20.000");
  Stop(p);

  EXPECT_EQ(Texts("pos-tx.db",
                  "SELECT p.method || ' ' || p.amount || ' ' || p.change_given FROM payments p "
                  "JOIN sales s ON s.id = p.sale_id ORDER BY s.folio_number"),
            (std::vector<std::string>{"cash 10802000000 10801780000", "cash 2220000 2000000"}));
}

// The Point method comes from the payment-method table, which the catalogue reads at start-up
// when the back office is part of the build.
// The Point terminal's peer at POS_MPAGO_API_BASE_URL while the test runs.
// Reads `fd` until `text` arrives or the peer closes; what was read.
std::string ReadUntil(int fd, const std::string& text, std::chrono::seconds limit) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// A stop that finds a card being read, the terminal's event stream open and workers that
// served the session's requests: the read and the stream are told to end, every worker is
// joined before the process exits, and it ends with status 0 (a worker still ending during
// the exit would leave its per-thread state to the leak check, which fails the exit).
TEST_F(TerminalSale, AStopDuringACardReadWithTheEventStreamOpenEndsCleanly) {
  pos::fakes::FakeBridge bridge;
  ASSERT_NO_FATAL_FAILURE(StartBridge(bridge, R"({"Success":true,"AuthorizationCode":"A9"})"));
  // A card read that outlasts the stop.
  bridge.SetAnswer("POST", "/sale", {200, R"({"Success":true,"AuthorizationCode":"A9"})", 120s});
  WriteCaf();
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  if (HasFatalFailure()) return;
  // Requests at once, spread over several workers.
  {
    std::vector<std::thread> burst;
    for (int i = 0; i < 6; i++) {
      burst.emplace_back(
          [&] { EXPECT_EQ(Send(port_, "GET", "/pos/cart", "", cookie).status, 200); });
    }
    for (auto& t : burst) t.join();
  }
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
            200);

  const int stream = Connect(port_);
  ASSERT_GE(stream, 0);
  const std::string ask =
      "GET /pos/payment/events HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n";
  ASSERT_EQ(write(stream, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
  const std::string head = ReadUntil(stream, "text/event-stream", 60s);
  ASSERT_NE(head.find("200 OK"), std::string::npos) << head;

  Answer paid;
  std::thread payer([&] {
    paid = Send(port_, "POST", "/pos/pay",
                "payment_method=debit&payment_amount=1620&payment_reference=", cookie);
  });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (bridge.RequestsTo("/sale").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(bridge.RequestsTo("/sale").size(), 1u);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  // Well within the wait: the stop allows its requests 10 s.
  const auto code = p.Wait(60s);
  payer.join();
  ReadUntil(stream, "\r\n0\r\n\r\n", 30s);
  pollfd closed{stream, POLLIN, 0};
  char byte;
  EXPECT_TRUE(poll(&closed, 1, 5000) == 1 && read(stream, &byte, 1) == 0)
      << "the event stream stayed open";
  close(stream);
  ASSERT_TRUE(code) << "did not end after SIGTERM\n" << p.Err();
  EXPECT_EQ(*code, 0) << p.Err();
  EXPECT_NE(p.Err().find("Shutting down..."), std::string::npos) << p.Err();
  EXPECT_EQ(p.Err().find("a worker was still running"), std::string::npos) << p.Err();
  ExpectDatabasesClosed();
}

class PointSale : public TerminalSale {
 protected:
  void SetUp() override {
    TerminalSale::SetUp();
    ASSERT_TRUE(api_.Start());
    ASSERT_EQ(setenv("POS_MPAGO_API_BASE_URL", api_.BaseURL().c_str(), 1), 0);
  }
  void TearDown() override {
    unsetenv("POS_MPAGO_API_BASE_URL");
    TerminalSale::TearDown();
  }
  // A till with the Point terminal on and a payment method for it; false when this build does
  // not read the method table into its catalogue.
  bool StartPointTill(std::optional<Process>& till, std::string& cookie) {
    WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"},
      "mpago": {"enabled": true, "access_token": "APP_USR-1", "terminal_id": "PAX_1"})");
    WriteCaf();
    {
      Process first = Process::Start(dir_);
      WaitUp(first);
      Stop(first);
    }
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((dir_ / "data" / "pos-mt.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO payment_methods (id, code, label, terminal, sort_order) "
                           "VALUES ('pm-point', 'mp_point', 'Point', 'mpago', 50)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    till.emplace(Process::Start(dir_));
    cookie = StartSelling(*till);
    Answer health = Send(port_, "GET", "/pos/payment/health?method=mp_point", "", cookie);
    if (health.body.find(R"("terminal":"mpago")") == std::string::npos) {
      Stop(*till);
      return false;
    }
    EXPECT_NE(health.body.find(R"("ok":true)"), std::string::npos) << health.body;
    return true;
  }
  Answer PayByPoint(const std::string& cookie) {
    return Send(port_, "POST", "/pos/pay",
                "payment_method=mp_point&payment_amount=1620&payment_reference=", cookie);
  }
  pos::fakes::FakeMercadoPago api_;
};

TEST_F(PointSale, PointCardSaleStoresThePaymentReference) {
  std::optional<Process> p;
  std::string cookie;
  if (!StartPointTill(p, cookie)) {
    GTEST_SKIP() << "the payment-method table is not read into the catalogue in this build";
  }
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  const std::string total = CartTotal(cookie);
  // Refused at the terminal: nothing stored, the cart kept.
  auto rejected = pos::fakes::FakeMercadoPago::Payment{};
  rejected.id = 501;
  rejected.status = "rejected";
  api_.SetOrderID("ORD-A");
  api_.SetPayment(rejected);
  Answer refused = PayByPoint(cookie);
  EXPECT_EQ(Refusal(refused), "Transacción rechazada por la terminal ($1.620)") << refused.body;
  EXPECT_EQ(CartTotal(cookie), total);

  auto approved = pos::fakes::FakeMercadoPago::Payment{};
  approved.id = 502;
  approved.transaction_amount = 1620;
  approved.last_four_digits = "3704";
  api_.SetOrderID("ORD-B");
  api_.SetPayment(approved);
  Answer paid = PayByPoint(cookie);
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  Stop(*p);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(Texts("pos-tx.db", "SELECT method || ' ' || reference || ' ' || amount FROM payments"),
            std::vector<std::string>{"mp_point MP-502 162000"});
}

// The provider's current orders API: order `status`, payments with text ids described in the
// order. A failed order is refused with the provider's reason; a processed one is one sale.
TEST_F(PointSale, PointSalePaidInTheCurrentShapeStoresOneSale) {
  api_.SetCurrentShape(true);
  std::optional<Process> p;
  std::string cookie;
  if (!StartPointTill(p, cookie)) {
    GTEST_SKIP() << "the payment-method table is not read into the catalogue in this build";
  }
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  const std::string total = CartTotal(cookie);

  auto failed = pos::fakes::FakeMercadoPago::Payment{};
  failed.id = 601;
  failed.status = "failed";
  failed.status_detail = "insufficient_amount";
  api_.SetOrderID("ORD-F");
  api_.SetOrderState("failed");
  api_.SetPayment(failed);
  Answer refused = PayByPoint(cookie);
  EXPECT_EQ(Refusal(refused), "Transacción rechazada por la terminal ($1.620, insufficient_amount)")
      << refused.body;
  EXPECT_EQ(CartTotal(cookie), total);

  auto processed = pos::fakes::FakeMercadoPago::Payment{};
  processed.id = 602;
  processed.status = "processed";
  processed.transaction_amount = 1620;
  api_.SetOrderID("ORD-P");
  api_.SetOrderState("processed");
  api_.SetPayment(processed);
  Answer paid = PayByPoint(cookie);
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  // Paid at once: never cancelled, never looked up in the payments API.
  EXPECT_TRUE(api_.RequestsTo("/v1/orders/ORD-P/cancel").empty());
  EXPECT_TRUE(api_.RequestsTo("/v1/payments/PAY01JS2V6CM8KJ0EC4H5602").empty());
  Stop(*p);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(Texts("pos-tx.db", "SELECT method || ' ' || reference || ' ' || amount FROM payments"),
            std::vector<std::string>{"mp_point MP-PAY01JS2V6CM8KJ0EC4H5602 162000"});
}

}  // namespace
