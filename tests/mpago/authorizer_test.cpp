// The Point authorizer: the pesos it charges, its reference and voucher lines, and the texts of
// a charge that is not approved.
#include "mpago/authorizer.h"

#include <gtest/gtest.h>

#include <thread>

#include "mpago/mpago_fixture.h"

namespace pos::mpago::testing {
namespace {

using namespace std::chrono_literals;

// The amount is in hundredths of a peso, so 150050 stands for 1500.50 pesos and 100000 for 1000.
// The ticket is the same for every charge.
checkout::AuthorizationRequest Payment(int64_t hundredths) {
  checkout::AuthorizationRequest r;
  r.payment.method = "mp_point";
  r.payment.amount = money::Amount(hundredths);
  r.ticket = "123456";
  return r;
}

// The 150050 hundredths go out as "1500": the provider gets whole pesos as text, and the odd 50
// hundredths are dropped. The reference is "MP-" followed by the payment id, and the type and last
// four digits become voucher lines of their own.
TEST_F(MPagoFixture, AnApprovedChargeGivesReferenceAndVoucher) {
  auto p = Approved(4242);
  api_.SetPayment(p);
  Authorizer a(NewClient());
  auto res = a.Authorize(checkout::CancelToken::Never(), Payment(150050));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->reference, "MP-4242");
  EXPECT_EQ(res->voucher, (std::vector<std::string>{"MercadoPago Point", "Estado: APROBADO",
                                                    "Tipo: credit_card", "Tarjeta: ****3704"}));
  EXPECT_EQ(res->terminal, "mpago");
  EXPECT_EQ(a.Terminal(), "mpago");
  auto created = api_.RequestsTo("/v1/orders");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_NE(created[0].body.find(R"("payments":[{"amount":"1500"}])"), std::string::npos)
      << created[0].body;
}

// In the current shape the id is text and goes into the reference whole, not cut down to its
// number. The voucher loses its card line here, although the payment is built by the same helper
// that gives 3704 above.
TEST_F(MPagoFixture, APaymentOfTheOrdersAPIGivesItsTextID) {
  api_.SetCurrentShape(true);
  api_.SetOrderState("processed");
  auto p = Approved(4242);
  p.status = "processed";
  api_.SetPayment(p);
  auto res = Authorizer(NewClient()).Authorize(checkout::CancelToken::Never(), Payment(150000));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->reference, "MP-PAY01JS2V6CM8KJ0EC4H54242");
  EXPECT_EQ(res->voucher, (std::vector<std::string>{"MercadoPago Point", "Estado: APROBADO",
                                                    "Tipo: credit_card"}));
}

// An empty type or empty digits leave out their line altogether, so the voucher never shows a
// label with nothing behind it.
TEST_F(MPagoFixture, AnApprovalWithoutCardDetailsHasTwoLines) {
  auto p = Approved(9);
  p.payment_type_id = "";
  p.last_four_digits = "";
  api_.SetPayment(p);
  auto res = Authorizer(NewClient()).Authorize(checkout::CancelToken::Never(), Payment(100000));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->voucher, (std::vector<std::string>{"MercadoPago Point", "Estado: APROBADO"}));
}

// Each row sets up what the provider answers and the exact text the cashier gets. The order state
// and detail matter to the rows in the current shape, where the detail is added after the amount:
// 100000 hundredths with insufficient_amount reads "($1.000, insufficient_amount)".
TEST_F(MPagoFixture, ChargesThatAreNotApproved) {
  struct Case {
    std::string name;
    int64_t hundredths;
    std::string payment_status;  // empty: no payment ever
    int create_status;
    std::string message;
    bool current = false;  // the orders API's current shape
    std::string order_state = "created";
    std::string detail = "";
  };
  const Case cases[] = {
      {"below one peso", 99, "approved", 201, "mercadopago: monto inválido"},
      {"rejected", 100000, "rejected", 201, "Transacción rechazada por la terminal ($1.000)"},
      // No final state within the limit: told as a charge that did not complete.
      {"timed out", 100000, "", 201,
       "No se completó el cobro: Mercado Pago no confirmó el pago a tiempo ($1.000)"},
      {"refused order", 100000, "", 400,
       R"(mercadopago: crear orden: status 400: {"message":"invalid terminal"})"},
      {"current: failed order", 100000, "failed", 201,
       "Transacción rechazada por la terminal ($1.000, insufficient_amount)", true, "failed",
       "insufficient_amount"},
      {"current: failed payment", 100000, "failed", 201,
       "Transacción rechazada por la terminal ($1.000, rejected_by_issuer)", true, "at_terminal",
       "rejected_by_issuer"},
      {"current: expired order", 100000, "", 201, "mercadopago: pago no aprobado (expirado)", true,
       "expired"},
  };
  // A fresh provider and client per row keep the requests of one row from being counted in the
  // next.
  for (const auto& c : cases) {
    fakes::FakeMercadoPago api;
    ASSERT_TRUE(api.Start());
    api.SetCurrentShape(c.current);
    api.SetOrderState(c.order_state);
    api.SetStatus("create", c.create_status);
    // With the cancel failing, the order stays open, so the row without a payment ends with the
    // text of the time limit and not with that of a cancelled order.
    api.SetStatus("cancel", 500);
    if (!c.payment_status.empty()) {
      auto p = Approved(3);
      p.status = c.payment_status;
      p.status_detail = c.detail;
      api.SetPayment(p);
    }
    config::MPagoConfig cfg;
    cfg.access_token = "t";
    cfg.terminal_id = "T";
    // The row that times out has to wait until its limit has passed, so the durations are kept in
    // milliseconds.
    auto client = std::make_shared<Client>(cfg, api.BaseURL(), Timing{20ms, 150ms, 2000ms});
    auto res = Authorizer(client).Authorize(checkout::CancelToken::Never(), Payment(c.hundredths));
    ASSERT_FALSE(res) << c.name;
    EXPECT_EQ(res.error().Message(), c.message) << c.name;
    // 99 hundredths make zero whole pesos, which must be turned down before anything is sent: an
    // order created here could already reach the terminal.
    if (c.hundredths < 100) {
      EXPECT_TRUE(api.Requests().empty()) << c.name;
    }
  }
  // A null client gives an error like any other failure, so the checkout can run without a
  // configured provider.
  auto none = Authorizer(nullptr).Authorize(checkout::CancelToken::Never(), Payment(100000));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "mercadopago: cliente no configurado");
}

// The customer has already paid 1001 pesos when the cashback is tried. Its failure must not turn
// the charge into a declined one, or the sale would be lost with the money taken. The single
// refund request shows that it was attempted and not repeated.
TEST_F(MPagoFixture, ACMRRefundThatFailsStillAuthorizes) {
  auto p = Approved(8, 1001);
  p.first_six_digits = "499847";
  api_.SetPayment(p);
  api_.SetStatus("order-refund", 500);
  auto res = Authorizer(NewClient(0.4)).Authorize(checkout::CancelToken::Never(), Payment(100100));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->reference, "MP-8");
  EXPECT_EQ(api_.RequestsTo("/v1/orders/ORD-1/refund").size(), 1u);
}

// The limit of 60 s is far beyond the 150 ms after which the token fires, so the cancellation is
// what ends the wait.
TEST_F(MPagoFixture, ASlowChargeEndsWhenTheCheckoutIsCancelled) {
  api_.SetOrderState("created");
  checkout::CancelToken cancel;
  std::thread leaver([&] {
    std::this_thread::sleep_for(150ms);
    cancel.Cancel();
  });
  auto res = Authorizer(NewClient(0, 60s)).Authorize(cancel, Payment(100000));
  // The join comes before the first ASSERT: a failed one returns at once, and destroying a thread
  // that is still joinable terminates the whole test program.
  leaver.join();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "mercadopago: pago no aprobado (anulado)");
  EXPECT_EQ(api_.RequestsTo("/v1/orders/ORD-1/cancel").size(), 1u);
}

}  // namespace
}  // namespace pos::mpago::testing
