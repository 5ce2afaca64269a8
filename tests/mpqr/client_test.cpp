// The QR client against the fake provider: the order it creates, the point of sale it finds,
// the order's time, when an order counts as paid, and how a wait ends.
#include "mpqr/client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "mpqr/mpqr_fixture.h"
#include "mpqr/order_time.h"

namespace pos::mpqr::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const CancelToken& Never() {
  return CancelToken::Never();
}

// Two notations are read: "PT" with whole minutes, and number-unit pairs such as "1h30m", which is
// 90 minutes. What cannot be read gives 16 minutes, as do "PT0M" and "PT1H". Since " PT16M "
// equals that default, "pt5m" is the case that proves the first notation is read. A plain "0s"
// stays zero, "-5m" loses its sign, and "10" fails for want of a unit.
TEST(MPQROrderTime, EveryForm) {
  struct Case {
    std::string text;
    std::chrono::nanoseconds want;
  };
  const std::vector<Case> cases = {
      {"", 16min},      {"  ", 16min},   {"10m", 10min},   {" PT16M ", 16min}, {"pt5m", 5min},
      {"PT0M", 16min},  {"PT1H", 16min}, {"PT-3M", 16min}, {"abc", 16min},     {"0s", 0s},
      {"0", 0s},        {"90s", 90s},    {"1h30m", 90min}, {"-5m", 5min},      {"1.5s", 1500ms},
      {"250ms", 250ms}, {"3µs", 3us},    {"10", 16min},    {"5x", 16min},      {"m", 16min},
  };
  for (const auto& c : cases) EXPECT_EQ(OrderTime(c.text), c.want) << "'" << c.text << "'";
}

// Config() pads the address with blanks and two slashes, so equality here shows that the client
// strips both. The clients are built but send nothing, so the public address is not contacted.
TEST_F(MPQRFixture, BaseAddressAndMode) {
  auto c = Config();
  EXPECT_EQ(NewClient(c)->BaseURL(), api_.BaseURL());
  c.api_base_url = "  ";
  c.qr_mode = " Dynamic ";
  auto other = NewClient(c);
  EXPECT_EQ(other->BaseURL(), "https://api.mercadopago.com");
  EXPECT_EQ(other->OrderMode(), "dynamic");
  c.qr_mode = "";
  EXPECT_EQ(NewClient(c)->OrderMode(), "static");
}

TEST(MPQROrderStatus, OrderStateFirstThenPaymentsInBothArrays) {
  // Fills the two payment arrays separately: tx goes to the transaction's payments, top to those
  // at the order's top level.
  auto with = [](std::string state, std::vector<std::string> tx, std::vector<std::string> top) {
    Order o;
    o.state = std::move(state);
    for (auto& s : tx) o.transaction_payments.push_back({"1", s, ""});
    for (auto& s : top) o.payments.push_back({"2", s, ""});
    return o;
  };
  struct Case {
    Order order;
    std::string want;
  };
  // "completed" means paid as an order state but not as a payment status, where "approved" and
  // "paid" do. A final order state wins over the payments, so "EXPIRED" with an approved payment
  // is still "expirado". A cancelled payment in the first array also outweighs an approved one in
  // the second. An empty result means the order is not final yet.
  const std::vector<Case> cases = {
      {with(" Completed ", {}, {}), "aprobado"},
      {with("created", {"completed"}, {}), ""},
      {with("created", {}, {"completed"}), ""},
      {with("created", {"pending"}, {"approved"}), "aprobado"},
      {with("", {"in_process", "PAID"}, {}), "aprobado"},
      {with("EXPIRED", {"approved"}, {}), "expirado"},
      {with("cancelled", {}, {}), "cancelado"},
      {with("created", {"canceled"}, {"approved"}), "cancelado"},
      {with("open", {"pending"}, {"pending"}), ""},
      {with("", {}, {}), ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(OrderStatus(cases[i].order), cases[i].want) << "case " << i;
  }
}

TEST_F(MPQRFixture, CreatesTheOrderAndRecordsItPending) {
  // The answer's reference differs from the one sent, so the row checked at the end shows that the
  // provider's value is the one recorded.
  api_.SetOrderMembers(
      R"({"type":"qr","external_reference":"REF","type_response":{"qr_data":"x"}})");
  CreateQROrderRequest r;
  r.amount = 1500;
  r.external_ref = "  " + std::string(62, 'a') + "ñéxyzw  ";  // 70 characters once trimmed
  r.description = "  Pago  ";
  r.idempotency_key = "mpqr-default-s-123456-150000";
  std::string raw;
  auto order = NewClient()->CreateQROrder(Never(), r, &raw);
  ASSERT_TRUE(order) << order.error().Message();
  EXPECT_EQ(order->id, "ORD-1");
  EXPECT_EQ(order->qr_data, "x");
  auto sent = api_.RequestsTo("/v1/orders");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("Authorization"), "Bearer APP_USR-qr-secret");
  EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].Header("X-Idempotency-Key"), "mpqr-default-s-123456-150000");
  json body = json::parse(sent[0].body);
  // The cut counts characters, not bytes: 62 letters plus "ñ" and "é" make 64 characters but 66
  // bytes in UTF-8. Cutting at 64 bytes would lose the "é".
  EXPECT_EQ(body["external_reference"], std::string(62, 'a') + "ñé");
  EXPECT_EQ(body["type"], "qr");
  EXPECT_EQ(body["total_amount"], "1500");
  EXPECT_EQ(body["description"], "Pago");
  // nlohmann's default object sorts its keys, so the dumped text is stable enough to compare
  // whole.
  EXPECT_EQ(body["config"].dump(), R"({"qr":{"external_pos_id":"CAJA01","mode":"static"}})");
  EXPECT_EQ(body["transactions"].dump(), R"({"payments":[{"amount":"1500"}]})");

  auto states = store_->All();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].order_id, "ORD-1");
  EXPECT_EQ(states[0].status, "pending");
  EXPECT_EQ(states[0].external_reference, "REF");
  EXPECT_EQ(states[0].amount, 1500);
  // The row keeps the same text the caller gets through raw.
  EXPECT_EQ(states[0].payload, raw);
}

TEST_F(MPQRFixture, CreationDefaultsAndRefusals) {
  auto client = NewClient();
  auto zero = client->CreateQROrder(Never(), CreateQROrderRequest{});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Message(), "mercado pago qr: monto inválido");
  EXPECT_TRUE(api_.RequestsTo("/v1/orders").empty());

  // With nothing but an amount, the client makes up both the key and the reference, each with 16
  // hex digits after its prefix.
  CreateQROrderRequest r;
  r.amount = 10;
  ASSERT_TRUE(client->CreateQROrder(Never(), r));
  auto sent = api_.RequestsTo("/v1/orders");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(sent[0].Header("X-Idempotency-Key"), std::regex("mpqr-[0-9a-f]{16}")));
  EXPECT_TRUE(std::regex_match(std::string(json::parse(sent[0].body)["external_reference"]),
                               std::regex("mpqr-ref-[0-9a-f]{16}")));
  // An answer without the reference: the row keeps the one the order was made with.
  ASSERT_EQ(store_->All().size(), 1u);
  EXPECT_EQ(store_->All()[0].external_reference,
            json::parse(sent[0].body)["external_reference"].get<std::string>());

  api_.SetStatus("create", 400);
  auto refused = client->CreateQROrder(Never(), r);
  ASSERT_FALSE(refused);
  // The error holds both the status and the provider's body, so the reason for a refusal reaches
  // the caller.
  EXPECT_EQ(refused.error().Message(),
            R"(crear orden qr: status 400: {"message":"invalid terminal"})");
}

TEST_F(MPQRFixture, PointOfSaleLookup) {
  struct Case {
    std::string external_pos_id, cashbox_id, store_id;
    std::string want;  // the id, or the error
  };
  api_.SetPOS("77", R"({"id":77,"external_id":" EXT77 ","store_id":5})");
  api_.SetPOS("88", R"({"id":88,"external_id":""})");
  api_.SetStorePOS("S1", R"([{"id":1,"external_id":"FIRST"},{"id":2,"external_id":"SECOND"}])");
  // The sources are tried in turn: the configured external id, then the cashbox looked up by id,
  // then the first point of sale in the store. Cashbox 88 has an empty external id, so with store
  // S1 the answer is "FIRST", and without a store the lookup fails.
  const std::vector<Case> cases = {
      {" CAJA ", "77", "S1", "CAJA"},
      {"", " 77 ", "S1", "EXT77"},
      {"", "88", "S1", "FIRST"},
      {"", "88", "", "mercado pago qr: no se pudo resolver external_pos_id"},
      {"", "", "EMPTY", "mercado pago qr: no se pudo resolver external_pos_id"},
      {"", "", "", "mercado pago qr: no se pudo resolver external_pos_id"},
  };
  for (const auto& c : cases) {
    auto cfg = Config();
    cfg.external_pos_id = c.external_pos_id;
    cfg.cashbox_id = c.cashbox_id;
    cfg.store_id = c.store_id;
    auto id = NewClient(cfg)->ResolveExternalPOSID(Never());
    EXPECT_EQ(id ? *id : id.error().Message(), c.want) << c.cashbox_id << "/" << c.store_id;
  }
  auto client = NewClient();
  auto none = client->SearchPOSByStoreID(Never(), " EMPTY ");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "mercado pago qr: no se encontraron cajas para store_id=EMPTY");
  // Ids go into the path and the query escaped, so they cannot reach another route.
  EXPECT_FALSE(client->GetPOSByID(Never(), " 7 7?x=1 "));
  EXPECT_FALSE(client->SearchPOSByStoreID(Never(), "S1&x=1"));
  bool saw_path = false, saw_query = false;
  // Both lookups fail, but the fake has recorded their raw targets. The outer blanks are trimmed
  // before escaping, while the inner one becomes %20.
  for (const auto& r : api_.Requests()) {
    saw_path |= r.target == "/pos/7%207%3Fx%3D1";
    saw_query |= r.target == "/pos?store_id=S1%26x%3D1";
  }
  EXPECT_TRUE(saw_path);
  EXPECT_TRUE(saw_query);
}

TEST_F(MPQRFixture, WaitEndsPaidOrRefused) {
  struct Case {
    std::string state, members, want;  // want: the status recorded, or the error
  };
  const std::vector<Case> cases = {
      {"processed", "{}", "aprobado"},
      {"created",
       R"({"transactions":{"payments":[{"id":1,"status":"pending"}]},"payments":[{"id":2,"status":"approved"}]})",
       "aprobado"},
      {"canceled", "{}", "mercado pago qr: orden cancelada"},
      {"expired", "{}", "mercado pago qr: orden expirada"},
  };
  for (const auto& c : cases) {
    api_.SetOrderState(c.state);
    api_.SetOrderMembers(c.members);
    // A new store for each case, set before the client is built because the client is handed the
    // store at construction; otherwise rows of earlier cases would mix in.
    store_ = std::make_shared<RecordingStore>();
    auto client = NewClient();
    CreateQROrderRequest r;
    r.amount = 990;
    ASSERT_TRUE(client->CreateQROrder(Never(), r));
    auto paid = client->WaitForFinalOrder(Never(), "ORD-1");
    EXPECT_EQ(paid ? std::string("aprobado") : paid.error().Message(), c.want) << c.state;
    auto states = store_->All();
    // One row comes from the creation and at least one from the wait, so the last row is the final
    // state.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.back().status, c.want == "aprobado"   ? "aprobado"
                                    : c.state == "expired" ? "expirado"
                                                           : "cancelado");
    EXPECT_EQ(states.back().amount, 0);  // the creation's amount stays in the row
    EXPECT_EQ(states.back().payload, "");
  }
}

TEST_F(MPQRFixture, ZeroOrderTimeLooksOnceCancelsAndGivesUp) {
  auto client = NewClient("0s");
  CreateQROrderRequest r;
  r.amount = 500;
  ASSERT_TRUE(client->CreateQROrder(Never(), r));
  // A limit of zero still allows one read, so an order already paid would be noticed before the
  // cancel.
  auto res = client->WaitForFinalOrder(Never(), "ORD-1");
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "mercado pago qr: se agotó el tiempo de espera");
  auto cancels = api_.RequestsTo("/v1/orders/ORD-1/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  // The provider requires a key on a cancel: one of its own, never the creation's.
  EXPECT_TRUE(std::regex_match(cancels[0].Header("X-Idempotency-Key"),
                               std::regex("mpqr-cancel-[0-9a-f]{16}")))
      << cancels[0].Header("X-Idempotency-Key");
  EXPECT_EQ(api_.OrderReads(), 2);  // the look, and the look after the cancel
  auto states = store_->All();
  ASSERT_EQ(states.size(), 2u);
  // The status is the client's own word, while raw_state keeps the provider's spelling. The caller
  // is told of the timeout even though the row says cancelled.
  EXPECT_EQ(states[1].status, "cancelado");
  EXPECT_EQ(states[1].raw_state, "canceled");
}

TEST_F(MPQRFixture, StaticQRPaidAfterTheWaitLimitIsTakenAsPaid) {
  api_.SetCancelRaces(true);  // the customer pays as the till gives up
  auto client = NewClient("100ms");
  CreateQROrderRequest r;
  r.amount = 500;
  ASSERT_TRUE(client->CreateQROrder(Never(), r));
  // The cancel finds the order paid, and the read after it decides: the wait returns the order
  // instead of a timeout, and no "cancelado" row is written in between.
  auto res = client->WaitForFinalOrder(Never(), "ORD-1");
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->id, "ORD-1");
  EXPECT_EQ(api_.RequestsTo("/v1/orders/ORD-1/cancel").size(), 1u);
  auto states = store_->All();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].status, "aprobado");
}

TEST_F(MPQRFixture, CallerCancellationCancelsTheOrder) {
  // The one-minute limit is far beyond the 100 ms of the stopping thread, so the token is what
  // ends the wait.
  auto client = NewClient("1m");
  CreateQROrderRequest r;
  r.amount = 500;
  ASSERT_TRUE(client->CreateQROrder(Never(), r));
  CancelToken cancel;
  std::thread stop([&] {
    std::this_thread::sleep_for(100ms);
    cancel.Cancel();
  });
  auto res = client->WaitForFinalOrder(cancel, "ORD-1");
  // Joined before the first ASSERT, because a failed one returns from the test and destroying a
  // joinable std::thread ends the program.
  stop.join();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "context canceled");
  // The cancel and its row go through although the caller's token is already cancelled by then.
  EXPECT_EQ(api_.RequestsTo("/v1/orders/ORD-1/cancel").size(), 1u);
  auto states = store_->All();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].status, "cancelado");
}

TEST_F(MPQRFixture, UnreadableOrderKeepsPollingUntilTheLimit) {
  // Long beside the 20 ms polls, so that a busy machine still reads the order several times.
  auto client = NewClient("1s");
  // Reads fail from the start, so it does not matter that no order was created.
  api_.SetStatus("order", 500);
  auto res = client->WaitForFinalOrder(Never(), "ORD-1");
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "mercado pago qr: se agotó el tiempo de espera");
  // One look plus the look after a cancel would make two, so a higher count shows that polling
  // went on after a failed read.
  EXPECT_GT(api_.OrderReads(), 2);
}

}  // namespace
}  // namespace pos::mpqr::testing
