// The Point client against the fake provider: the order it creates, how a poll ends, the card
// details of an approved payment, the cashback refund and its fallback.
#include "mpago/client.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "fakes/refusing_port.h"
#include "mpago/mpago_fixture.h"

namespace pos::mpago::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A token that no one cancels, for the tests where the charge has to end by itself.
const checkout::CancelToken& Never() {
  return checkout::CancelToken::Never();
}

// Only the amount is given, so the rest of the order has to come from the configuration and the
// defaults: the terminal, the ticket, the card type, the description.
TEST_F(MPagoFixture, CreatesTheOrderForTheTerminalWithItsDefaults) {
  api_.SetPayment(Approved(77));
  auto res = NewClient()->Pay(Never(), CreateOrderReq{"1500"});
  ASSERT_TRUE(res) << res.error().Message();
  auto created = api_.RequestsTo("/v1/orders");
  ASSERT_EQ(created.size(), 1u);
  const auto& r = created[0];
  EXPECT_EQ(r.Header("Authorization"), "Bearer APP_USR-secret");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  // The key must be a random UUID (version 4): the third group starts with 4 and the fourth with
  // 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(r.Header("X-Idempotency-Key"),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")))
      << r.Header("X-Idempotency-Key");
  json body = json::parse(r.body);
  const std::string ref = body["external_reference"];
  // The reference carries the attempt, the same id the idempotency key is.
  EXPECT_TRUE(std::regex_match(ref, std::regex("POS-\\d{8}-\\d{6}-.{36}"))) << ref;
  EXPECT_TRUE(ref.ends_with("-" + r.Header("X-Idempotency-Key"))) << ref;
  // The reference differs on every attempt, so it is checked apart and taken out before the
  // comparison. What is left can be compared as one text because the JSON library writes object
  // keys in alphabetical order, whatever order they were sent in.
  body.erase("external_reference");
  EXPECT_EQ(
      body.dump(),
      R"({"config":{"payment_method":{"default_type":"credit_card"},"point":{"print_on_terminal":"seller_ticket","terminal_id":"PAX_A910__SMARTPOS1"}},"description":"Pago en tienda","transactions":{"payments":[{"amount":"1500"}]},"type":"point"})");
  // The result hands back the reference that was sent, so a caller can tie the charge to the
  // provider's order.
  EXPECT_EQ(res->external_reference, ref);
  EXPECT_EQ(res->order_id, "ORD-1");
  // The order is read with its transactions; the cancel route is never used for a paid order.
  EXPECT_TRUE(api_.RequestsTo("/v1/orders/ORD-1/cancel").empty());
}

// The opposite of the defaults above: a value the caller fills in wins, even over the configured
// terminal. The five values differ from one another, so two swapped fields would show.
TEST_F(MPagoFixture, BuildOrderRequestKeepsGivenValues) {
  OrderRequest o =
      NewClient()->BuildOrderRequest(CreateOrderReq{"10", "T2", "no_ticket", "debit_card", "x"});
  EXPECT_EQ(o.type, "point");
  EXPECT_EQ(o.terminal_id, "T2");
  EXPECT_EQ(o.print_on_terminal, "no_ticket");
  EXPECT_EQ(o.default_type, "debit_card");
  EXPECT_EQ(o.description, "x");
}

// Each row runs one whole charge against a provider whose order and payment are already in their
// last state, and checks how the two are combined into one status.
TEST_F(MPagoFixture, HowAPollEnds) {
  // Both shapes the provider has spoken: the older one (order `state`, numeric payment ids read
  // at /v1/payments) and the current one (order `status`, text ids described in the order).
  const std::string pay77 = "PAY01JS2V6CM8KJ0EC4H577";
  // The fields up to the order reads' status set up the provider; the last three are what Pay must
  // return.
  struct Case {
    std::string name;
    bool current;
    std::string order_state;
    std::string payment_status;  // empty: no payment
    std::string payment_detail;
    bool listed;       // the order lists it (else only the search finds it)
    int order_status;  // status of the order reads
    std::string status;
    std::string payment_id;
    std::string detail;
  };
  // The payment decides first: "refunded" gives "revertido" while the order still says processing,
  // and a processed payment gives "aprobado" on an expired order. Without one, the order's own
  // state ends the wait. A failed or canceled order in the current shape returns no payment id but
  // keeps the detail, which the cashier's text needs. In a processed order, the detail
  // "accredited" is enough for approval even if the payment's status is still at_terminal.
  const Case cases[] = {
      {"approved", false, "processing", "approved", "", true, 200, "aprobado", "77", "accredited"},
      {"authorized counts as approved", false, "processing", "authorized", "", true, 200,
       "aprobado", "77", ""},
      {"rejected", false, "processing", "rejected", "", true, 200, "rechazado", "77", ""},
      {"refunded", false, "processing", "refunded", "", true, 200, "revertido", "77", ""},
      {"order expired", false, "expired", "", "", true, 200, "expirado", "", ""},
      {"order cancelled", false, "Cancelled", "", "", true, 200, "anulado", "", ""},
      {"order reads fail, search finds it", false, "processing", "approved", "", false, 500,
       "aprobado", "77", "accredited"},
      {"current: processed order, processed payment", true, "processed", "processed", "accredited",
       true, 200, "aprobado", pay77, "accredited"},
      {"current: processed order, approved payment", true, "processed", "approved", "", true, 200,
       "aprobado", pay77, "accredited"},
      {"current: processed order, accredited payment", true, "processed", "at_terminal",
       "accredited", true, 200, "aprobado", pay77, "accredited"},
      {"current: failed order", true, "failed", "failed", "insufficient_amount", true, 200,
       "rechazado", "", "insufficient_amount"},
      {"current: canceled order", true, "canceled", "canceled", "canceled_by_api", true, 200,
       "anulado", "", "canceled_by_api"},
      {"current: expired order", true, "expired", "", "", true, 200, "expirado", "", ""},
      {"current: an approved payment wins over an expired order", true, "expired", "processed",
       "accredited", true, 200, "aprobado", pay77, "accredited"},
  };
  for (const auto& c : cases) {
    fakes::FakeMercadoPago api;
    ASSERT_TRUE(api.Start());
    api.SetCurrentShape(c.current);
    api.SetOrderState(c.order_state);
    // Only one row sets this to 500: the order can't be read at all, and the charge must still be
    // found.
    api.SetStatus("order", c.order_status);
    if (!c.payment_status.empty()) {
      auto p = Approved(77);
      p.status = c.payment_status;
      p.status_detail = c.payment_detail;
      api.SetPayment(p, c.listed);
      // The payment exists but the order doesn't mention it, so the search is the one way to reach
      // it. Without this fallback a paid charge would run to the limit and be cancelled.
      if (!c.listed) api.SetSearchResult(77);
    }
    config::MPagoConfig cfg;
    cfg.access_token = "t";
    cfg.terminal_id = "T";
    // The 5 s are generous because no row should use them up: a row that did would cancel its
    // order, which is checked below.
    Client client(cfg, api.BaseURL(), Timing{20ms, 5s, 2000ms});
    auto res = client.Pay(Never(), CreateOrderReq{"1500"});
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->payment_id, c.payment_id) << c.name;
    EXPECT_EQ(res->status_detail, c.detail) << c.name;
    if (c.status == "aprobado") {
      EXPECT_EQ(res->payment_type_id, "credit_card") << c.name;
      EXPECT_EQ(res->transaction_amount, 1500) << c.name;
      // The card numbers are expected in the older shape only, where the payment is read by its
      // numeric id.
      if (!c.current) {
        EXPECT_EQ(res->bin, "450995") << c.name;
        EXPECT_EQ(res->last_four_digits, "3704") << c.name;
      }
    } else {
      // Rejected and refunded payments are built with card details too, yet the result must not
      // carry them: the card counts only for an approved charge.
      EXPECT_EQ(res->bin, "") << c.name;
    }
    // The configuration sets no cashback fraction, so even an approved charge gives nothing back.
    EXPECT_FALSE(res->cmr_refund) << c.name;
    // A final order is left alone; the payments API is never asked for the orders API's ids.
    EXPECT_TRUE(api.RequestsTo("/v1/orders/ORD-1/cancel").empty()) << c.name;
    if (c.current) {
      EXPECT_TRUE(api.RequestsTo("/v1/payments/" + pay77).empty()) << c.name;
    }
  }
}

// A paid order in the current shape used to be polled until the limit and then cancelled.
TEST_F(MPagoFixture, ACurrentShapePaymentStillPendingKeepsTheWaitGoing) {
  // Neither "at_terminal" for the order nor "created" for the payment is final, so the first polls
  // must go on waiting.
  api_.SetCurrentShape(true);
  api_.SetOrderState("at_terminal");
  auto p = Approved(5);
  p.status = "created";
  api_.SetPayment(p);
  std::thread customer([&] {
    std::this_thread::sleep_for(150ms);
    // The order changes a moment before its payment does, as two separate calls. A poll may fall
    // between them, and the charge must still end as approved.
    api_.SetOrderState("processed");
    auto paid = Approved(5);
    paid.status = "processed";
    api_.SetPayment(paid);
  });
  auto res = NewClient(0, 10s)->Pay(Never(), CreateOrderReq{"1500"});
  customer.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, "aprobado");
  EXPECT_EQ(res->payment_id, "PAY01JS2V6CM8KJ0EC4H55");
  EXPECT_TRUE(api_.RequestsTo("/v1/orders/ORD-1/cancel").empty());
  // At least one read saw the unpaid order and a later one the paid order; a single read would
  // mean the waiting was never tried.
  EXPECT_GE(api_.OrderReads(), 2);
}

// No payment is ever set and the order stays "created", so only the limit of 200 ms can end this
// charge. The status is "timeout" and not "anulado", which lets the authorizer tell the cashier
// that the payment was not confirmed in time.
TEST_F(MPagoFixture, AnOrderNobodyPaysIsCancelledAtTheLimit) {
  api_.SetOrderState("created");
  api_.SetStatus("cancel", 500);  // the order stays open: the status is the limit's
  auto res = NewClient(0, 200ms)->Pay(Never(), CreateOrderReq{"1500"});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, "timeout");
  EXPECT_EQ(api_.RequestsTo("/v1/orders/ORD-1/cancel").size(), 1u);
  // Several reads show that the order is polled over the whole wait and not just looked at when it
  // ends.
  EXPECT_GE(api_.OrderReads(), 3);
}

// The checkout's token fires while the order waits at the terminal. The order must be cancelled
// there as well, or the customer could still pay for a sale that no longer exists.
TEST_F(MPagoFixture, AnAbandonedChargeCancelsTheOrder) {
  api_.SetOrderState("created");
  checkout::CancelToken cancel;
  std::thread leaver([&] {
    std::this_thread::sleep_for(150ms);
    cancel.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto res = NewClient(0, 60s)->Pay(cancel, CreateOrderReq{"1500"});
  leaver.join();
  // Bounds the whole call well under its 60 s limit: Pay has to notice the token during the wait,
  // not when the limit is reached.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, "anulado");
  auto cancels = api_.RequestsTo("/v1/orders/ORD-1/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_FALSE(cancels[0].HasHeader("Content-Type"));
  EXPECT_EQ(cancels[0].Header("Authorization"), "Bearer APP_USR-secret");
  // The provider requires a key on a cancel; it is the cancel's own, not the order's.
  const std::string key = cancels[0].Header("X-Idempotency-Key");
  // 36 characters are a UUID in text form: 32 hex digits and 4 hyphens. Reusing the order's key
  // could make the provider take the cancel for a repeat of the creation.
  EXPECT_EQ(key.size(), 36u) << key;
  EXPECT_NE(key, api_.RequestsTo("/v1/orders").at(0).Header("X-Idempotency-Key"));
}

// The second way to stop a charge: through the client itself, from another thread, while the token
// passed to Pay never fires. Both threads must therefore share one client.
TEST_F(MPagoFixture, TheCashierCancelsARunningCharge) {
  api_.SetOrderState("created");
  auto client = NewClient(0, 60s);
  std::thread cashier([&] {
    // The pause gives Pay time to create its order. The test expects a cancel request for that
    // order, so there has to be one running when CancelRunning is called.
    std::this_thread::sleep_for(150ms);
    client->CancelRunning();
  });
  auto res = client->Pay(Never(), CreateOrderReq{"1500"});
  cashier.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, "anulado");
  EXPECT_EQ(api_.RequestsTo("/v1/orders/ORD-1/cancel").size(), 1u);
}

// Covers the race in which the customer's payment and the cancel cross: the payment is pending
// during the wait and approved by the time the cancel has been answered.
TEST_F(MPagoFixture, AnOrderPaidWhileBeingCancelledIsTakenAsPaid) {
  api_.SetOrderState("created");
  auto pending = Approved(91);
  pending.status = "pending";
  api_.SetPayment(pending);
  api_.SetCancelRaces(true);
  checkout::CancelToken cancel;
  cancel.Cancel();  // the browser left while the customer was paying
  // A cancelled checkout creates no order at all...
  EXPECT_FALSE(NewClient()->Pay(cancel, CreateOrderReq{"1500"}));
  // With the token already cancelled, Pay fails before it sends anything, so there is nothing to
  // undo at the provider.
  EXPECT_TRUE(api_.RequestsTo("/v1/orders").empty());
  // ...and one abandoned after the order went out is looked at once more after its cancel.
  auto res = NewClient(0, 100ms)->Pay(Never(), CreateOrderReq{"1500"});
  // This charge runs into its 100 ms limit and sends one cancel, but the payment went through.
  // Reporting "timeout" here would leave the customer charged and the sale unpaid, so the last
  // look at the order wins over the limit.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, "aprobado");
  EXPECT_EQ(res->payment_id, "91");
  EXPECT_EQ(api_.RequestsTo("/v1/orders/ORD-1/cancel").size(), 1u);
}

// The key is what lets the provider recognise a repeated request. Two sales of the same amount
// must have different keys, or the second might not be charged; a retry of one sale must keep its
// key, or it might be charged twice.
TEST_F(MPagoFixture, EachAttemptHasItsOwnKeyAndARetryReusesIt) {
  auto client = NewClient();
  api_.SetPayment(Approved(1));
  ASSERT_TRUE(client->Pay(Never(), CreateOrderReq{"1500"}));
  ASSERT_TRUE(client->Pay(Never(), CreateOrderReq{"1500"}));
  CreateOrderReq retry{"1500"};
  // An attempt id given by the caller is used as the key as it stands; left empty, as in the first
  // two charges, a new one is made for each call.
  retry.attempt_id = "0f1e2d3c-4b5a-4697-8877-665544332211";
  ASSERT_TRUE(client->Pay(Never(), retry));
  ASSERT_TRUE(client->Pay(Never(), retry));
  auto created = api_.RequestsTo("/v1/orders");
  ASSERT_EQ(created.size(), 4u);
  EXPECT_NE(created[0].Header("X-Idempotency-Key"), created[1].Header("X-Idempotency-Key"));
  EXPECT_EQ(created[2].Header("X-Idempotency-Key"), retry.attempt_id);
  EXPECT_EQ(created[3].Header("X-Idempotency-Key"), retry.attempt_id);
  // The reference ends with the same id, so a retry can also be recognised by the order it names.
  EXPECT_TRUE(json::parse(created[3].body)["external_reference"].get<std::string>().ends_with(
      retry.attempt_id));
}

// An amount of 0 means the whole order and sends an empty object, without the payment id even
// though one is given. An amount above 0 names the payment and sends the pesos as text: 700
// becomes "700". An empty key is replaced by a new one, while "k-1" is kept.
TEST_F(MPagoFixture, FullAndPartialOrderRefunds) {
  auto client = NewClient();
  ASSERT_TRUE(client->RefundOrder("ORD-1", "PAY01ABC", 0, ""));
  ASSERT_TRUE(client->RefundOrder("ORD-1", "PAY01ABC", 700, "k-1"));
  auto refunds = api_.RequestsTo("/v1/orders/ORD-1/refund");
  ASSERT_EQ(refunds.size(), 2u);
  EXPECT_EQ(refunds[0].body, "{}");
  EXPECT_EQ(refunds[0].Header("X-Idempotency-Key").size(), 36u);
  EXPECT_EQ(refunds[1].body, R"({"transactions":[{"id":"PAY01ABC","amount":"700"}]})");
  EXPECT_EQ(refunds[1].Header("X-Idempotency-Key"), "k-1");
}

TEST_F(MPagoFixture, CreationFailures) {
  api_.SetStatus("create", 400);
  auto res = NewClient()->Pay(Never(), CreateOrderReq{"1500"});
  ASSERT_FALSE(res);
  // The client's text has no "mercadopago: " in front; the authorizer's does, for the same
  // failure.
  EXPECT_EQ(res.error().Message(), R"(crear orden: status 400: {"message":"invalid terminal"})");
  // Without an order there is nothing to wait for, so a failed creation must return before the
  // first poll.
  EXPECT_EQ(api_.OrderReads(), 0);

  config::MPagoConfig cfg;
  const fakes::RefusingPort refusing;  // a port nothing listens on, held
  Client down(cfg, refusing.BaseURL(), Timing{20ms, 1s, 500ms});
  auto unreachable = down.Pay(Never(), CreateOrderReq{"1500"});
  ASSERT_FALSE(unreachable);
  // Only the start is compared, since the rest comes from the network layer and can differ between
  // systems.
  EXPECT_TRUE(unreachable.error().Message().starts_with("crear orden: POST /v1/orders: "))
      << unreachable.error().Message();
}

// The cashback is a fraction of the paid amount, given back for certain cards right after the
// approval. Each row checks whether it is due, how much it is, and by which route it went.
TEST_F(MPagoFixture, CMRCashback) {
  struct Case {
    std::string name;
    double fraction;
    double amount;
    std::string bin6, bin8;
    int order_refund_status;
    // Empty means that no refund may be tried at all, which is different from one that was tried
    // and failed (ok is false).
    std::optional<CMRRefundResult> refund;
    size_t payment_refunds;
  };
  // Amounts are rounded to whole pesos: 0.4 of 1001 is 400.4 and gives 400, 0.5 of 1001 is 500.5
  // and gives 501, and 0.4 of 1 rounds to 0, so nothing is sent. The card is recognised by either
  // its first six or its first eight digits. A 403 or 404 moves on to the payment's own refund
  // route; a 500 doesn't, because it leaves open whether the money was returned, and a second
  // route could return it twice.
  const Case cases[] = {
      {"40 % of 1001", 0.4, 1001, "499847", "", 201, CMRRefundResult{400, "order", true}, 0},
      {"half goes up", 0.5, 1001, "", "49984712", 200, CMRRefundResult{501, "order", true}, 0},
      {"1 peso refunds nothing", 0.4, 1, "499847", "", 201, std::nullopt, 0},
      {"not a CMR card", 0.4, 1001, "450995", "", 201, std::nullopt, 0},
      {"no fraction", 0, 1001, "499847", "", 201, std::nullopt, 0},
      {"404 falls back", 0.4, 1001, "499847", "", 404, CMRRefundResult{400, "payment", true}, 1},
      {"403 falls back", 0.4, 1001, "499847", "", 403, CMRRefundResult{400, "payment", true}, 1},
      {"500 does not", 0.4, 1001, "499847", "", 500, CMRRefundResult{400, "order", false}, 0},
  };
  for (const auto& c : cases) {
    fakes::FakeMercadoPago api;
    ASSERT_TRUE(api.Start());
    auto p = Approved(55, c.amount);
    p.first_six_digits = c.bin6;
    p.first_eight_digits = c.bin8;
    api.SetPayment(p);
    api.SetStatus("order-refund", c.order_refund_status);
    config::MPagoConfig cfg;
    cfg.access_token = "t";
    cfg.terminal_id = "T";
    // Despite its name the setting holds a fraction: 0.4 is 40 %.
    cfg.cmr_discount_percent = c.fraction;
    Client client(cfg, api.BaseURL(), Timing{20ms, 5s, 2000ms});
    // The order is for 1001 pesos in each row, including the one whose payment says 1: the refund
    // is worked out from what the payment reports, not from what was asked for.
    auto res = client.Pay(Never(), CreateOrderReq{"1001"});
    ASSERT_TRUE(res) << c.name;
    // The charge stays approved whatever becomes of its refund, the failed one included.
    EXPECT_EQ(res->status, "aprobado") << c.name;
    auto order_refunds = api.RequestsTo("/v1/orders/ORD-1/refund");
    auto payment_refunds = api.RequestsTo("/v1/payments/55/refunds");
    EXPECT_EQ(payment_refunds.size(), c.payment_refunds) << c.name;
    if (!c.refund) {
      EXPECT_FALSE(res->cmr_refund) << c.name;
      EXPECT_TRUE(order_refunds.empty()) << c.name;
      // The checks below read the refund's fields, which don't exist in these rows.
      continue;
    }
    ASSERT_TRUE(res->cmr_refund) << c.name;
    EXPECT_EQ(res->cmr_refund->amount, c.refund->amount) << c.name;
    EXPECT_EQ(res->cmr_refund->via, c.refund->via) << c.name;
    EXPECT_EQ(res->cmr_refund->ok, c.refund->ok) << c.name;
    // The order's route is tried first and once, even in the rows that end up on the payment's
    // route.
    ASSERT_EQ(order_refunds.size(), 1u) << c.name;
    // A partial refund names the payment: an order refund without it refunds everything.
    EXPECT_EQ(order_refunds[0].body,
              fmt::format(R"({{"transactions":[{{"id":"55","amount":"{}"}}]}})", c.refund->amount))
        << c.name;
    const std::string order_key = order_refunds[0].Header("X-Idempotency-Key");
    EXPECT_EQ(order_key.size(), 36u) << c.name;
    EXPECT_NE(order_key, api.RequestsTo("/v1/orders").at(0).Header("X-Idempotency-Key"));
    if (c.payment_refunds > 0) {
      // The payment's route takes the amount as a number, 400, where the order's route takes the
      // text "400".
      EXPECT_EQ(payment_refunds[0].body, fmt::format(R"({{"amount":{}}})", c.refund->amount));
      const std::string payment_key = payment_refunds[0].Header("X-Idempotency-Key");
      EXPECT_EQ(payment_key.size(), 36u) << c.name;
      // The fallback is a new request to another route, so it gets a key of its own and doesn't
      // reuse that of the refused one.
      EXPECT_NE(payment_key, order_key) << c.name;
    }
  }
}

}  // namespace
}  // namespace pos::mpago::testing
