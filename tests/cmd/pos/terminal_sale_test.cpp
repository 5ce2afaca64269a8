// Card sales through the real executable and the selling screen's routes, with the card
// terminal's peer faked on 127.0.0.1: an approved charge stores one sale carrying the
// terminal's reference; a refused one stores nothing and keeps the cart.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_bridge.h"

namespace {

using namespace pos::process;
using namespace std::chrono_literals;

class TerminalSale : public WorkingFolder {
 protected:
  // Starts the till, logs in and opens a shift; the cookie of the session.
  std::string StartSelling(Process& p) {
    auto deadline = std::chrono::steady_clock::now() + 90s;
    std::string status;
    while (status.empty() && std::chrono::steady_clock::now() < deadline) {
      status = Get(port_, "/static/none.css");
      if (status.empty()) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(status, "HTTP/1.1 404 Not Found") << p.Err();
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
  void Stop(Process& p) {
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  }
};

TEST_F(TerminalSale, TransbankCardSaleStoresTheAuthorizationCode) {
  pos::fakes::FakeBridge bridge;
  ASSERT_TRUE(bridge.Start());
  bridge.SetAnswer("POST", "/sale",
                   {200, R"({"Success":false,"ResponseCode":5,"ResponseMessage":"Rechazada"})"});
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"}, "tbk": {"enabled": true, "base_url": ")" +
             bridge.BaseURL() + R"("})");
  WriteCaf();
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);

  Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  ASSERT_EQ(added.status, 200);
  const std::string total = CartTotal(cookie);
  ASSERT_EQ(total, "$1.620");

  // Refused by the pinpad: the cashier reads why, the cart stays as it was.
  Answer refused = Send(port_, "POST", "/pos/pay",
                        "payment_method=debit&payment_amount=1620&payment_reference=", cookie);
  EXPECT_NE(refused.body.find("alert-error"), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("autorización transbank: transbank: Rechazada"), std::string::npos)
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
  EXPECT_NE(p.Err().find("[tbk-authorizer] ERROR"), std::string::npos);
}

TEST_F(TerminalSale, NoCardIsChargedWithoutAFolioForTheSale) {
  pos::fakes::FakeBridge bridge;
  ASSERT_TRUE(bridge.Start());
  bridge.SetAnswer("POST", "/sale", {200, R"({"Success":true,"AuthorizationCode":"A1"})"});
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"}, "tbk": {"enabled": true, "base_url": ")" +
             bridge.BaseURL() + R"("})");
  WriteFile(dir_ / "caf.json", R"({"fecha_carga": "2026-01-01", "folio_inicial": 1,
      "folio_final": 5, "folio_actual": 5, "alerta_folios_pct": 10})");
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  Answer refused = Send(port_, "POST", "/pos/pay",
                        "payment_method=debit&payment_amount=1620&payment_reference=", cookie);
  EXPECT_NE(refused.body.find("alert-error"), std::string::npos) << refused.body;
  EXPECT_TRUE(bridge.RequestsTo("/sale").empty());
  Stop(p);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 0);
}

}  // namespace
