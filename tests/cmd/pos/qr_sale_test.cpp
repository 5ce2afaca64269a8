// QR sales through the real executable and the selling screen's routes, with the provider
// faked on 127.0.0.1: a paid order stores one sale whose reference is the order id; an order
// that is not paid in time stores nothing and is left cancelled at the provider.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_mercadopago.h"

namespace {

using namespace pos::process;
using namespace std::chrono_literals;

class QRSale : public WorkingFolder {
 protected:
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
};

TEST_F(QRSale, PaidOrderStoresOneSaleAndAnUnpaidOneNone) {
  pos::fakes::FakeMercadoPago api;
  ASSERT_TRUE(api.Start());
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"},
      "mpqr": {"enabled": true, "access_token": "APP_USR-qr", "external_pos_id": "CAJA01",
               "order_expiration": "1s", "api_base_url": ")" +
             api.BaseURL() + R"("})");
  WriteCaf();
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
            200);
  const std::string total = CartTotal(cookie);
  ASSERT_EQ(total, "$1.620");

  // Nobody pays: the order time passes, the order is cancelled, the cart stays.
  api.SetOrderID("ORD-LATE");
  api.SetOrderState("created");
  Answer late =
      Send(port_, "POST", "/pos/pay",
           "payment_method=mercadopago_qr&payment_amount=1620&payment_reference=", cookie);
  EXPECT_NE(
      late.body.find("No se completó el cobro: Mercado Pago no confirmó el pago QR ($1.620)"),
      std::string::npos)
      << late.body;
  EXPECT_EQ(api.RequestsTo("/v1/orders/ORD-LATE/cancel").size(), 1u);
  EXPECT_EQ(CartTotal(cookie), total);

  api.SetOrderID("ORD-PAID");
  api.SetOrderState("processed");
  Answer paid =
      Send(port_, "POST", "/pos/pay",
           "payment_method=mercadopago_qr&payment_amount=1620&payment_reference=", cookie);
  EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  auto created = api.RequestsTo("/v1/orders");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_NE(created[1].body.find(R"("total_amount":"1620")"), std::string::npos) << created[1].body;
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();

  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(Texts("pos-tx.db", "SELECT method || ' ' || reference || ' ' || amount FROM payments"),
            std::vector<std::string>{"mercadopago_qr ORD-PAID 162000"});
  EXPECT_EQ(Texts("pos-tx.db",
                  "SELECT order_id || ' ' || status || ' ' || amount FROM mpqr_order_states "
                  "ORDER BY order_id"),
            (std::vector<std::string>{"ORD-LATE cancelado 1620", "ORD-PAID aprobado 1620"}));
  EXPECT_EQ(p.Err().find("APP_USR-qr"), std::string::npos);
}

// Two checkouts of one amount at once (the same second, the same ticket): each is its own
// attempt with its own key, so a provider that honours keys makes a second order, and the
// second sale waits until that order is paid instead of taking the first one's payment.
TEST_F(QRSale, TwoCheckoutsOfOneAmountInOneSecondEachWaitForTheirOwnOrder) {
  pos::fakes::FakeMercadoPago api;
  ASSERT_TRUE(api.Start());
  api.SetHonoursKeys("QR-");
  api.SetOrderStateOf("QR-1", "processed");  // the customer pays the first at once
  api.SetOrderStateOf("QR-2", "created");
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"},
      "mpqr": {"enabled": true, "access_token": "APP_USR-qr", "external_pos_id": "CAJA01",
               "order_expiration": "20s", "api_base_url": ")" +
             api.BaseURL() + R"("})");
  WriteCaf();
  Process p = Process::Start(dir_);
  const std::string cookie = StartSelling(p);
  auto sell = [&] {
    EXPECT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
              200);
    return Send(port_, "POST", "/pos/pay",
                "payment_method=mercadopago_qr&payment_amount=1620&payment_reference=", cookie);
  };
  Answer first = sell();
  EXPECT_NE(first.body.find("alert-success"), std::string::npos) << first.body;

  // The second customer pays only once the till has shown its own order for a while.
  std::thread customer([&] {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (api.OrdersMade().size() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(500ms);
    api.SetOrderStateOf("QR-2", "processed");
  });
  const auto asked = std::chrono::steady_clock::now();
  Answer second = sell();
  const auto waited = std::chrono::steady_clock::now() - asked;
  customer.join();
  EXPECT_NE(second.body.find("alert-success"), std::string::npos) << second.body;
  EXPECT_GE(waited, 500ms);

  auto created = api.RequestsTo("/v1/orders");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_NE(created[0].Header("X-Idempotency-Key"), created[1].Header("X-Idempotency-Key"));
  EXPECT_EQ(api.OrdersMade(), (std::vector<std::string>{"QR-1", "QR-2"}));
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();

  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 2);
  EXPECT_EQ(Texts("pos-tx.db", "SELECT reference FROM payments ORDER BY reference"),
            (std::vector<std::string>{"QR-1", "QR-2"}));
  EXPECT_EQ(Texts("pos-tx.db",
                  "SELECT order_id || ' ' || status FROM mpqr_order_states ORDER BY order_id"),
            (std::vector<std::string>{"QR-1 aprobado", "QR-2 aprobado"}));
  EXPECT_EQ(Count("pos-tx.db",
                  "SELECT COUNT(DISTINCT external_reference) FROM mpqr_order_states "
                  "WHERE external_reference <> ''"),
            2);
}

}  // namespace
