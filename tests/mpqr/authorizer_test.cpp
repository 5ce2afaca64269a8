// The QR authorizer: the order it asks for, its reference and idempotency key, and how the
// checkout learns the outcome.
#include "mpqr/authorizer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "mpqr/mpqr_fixture.h"

namespace pos::mpqr::testing {
namespace {

using nlohmann::json;

// The amount is in hundredths of a peso, so 150000 is 1500 pesos. Session and ticket are fixed:
// two calls with equal arguments give equal requests, and just the attempt can tell their orders
// apart.
checkout::AuthorizationRequest Request(int64_t hundredths, std::string notes = "",
                                       std::string shift = "3f2a9c1e-77aa-4b1c-9d2e-5f6a7b8c9d0e",
                                       std::string method = "mercadopago_qr") {
  checkout::AuthorizationRequest r;
  r.command.session_id = "default";
  r.command.shift_id = std::move(shift);
  r.command.notes = std::move(notes);
  r.payment.method = std::move(method);
  r.payment.amount = money::Amount(hundredths);
  r.ticket = "153012";
  return r;
}

const std::string kAttempt = "0123456789abcdef";

// The reference takes the first 8 characters of the shift and the first 12 of the method, so
// "mercadopago_qr" ends as "mercadopago_". An empty shift leaves two dashes in a row. The key
// holds the whole shift and the amount in hundredths instead.
TEST(MPQRReference, ReferenceAndKeyForms) {
  struct Case {
    checkout::AuthorizationRequest request;
    std::string reference;
  };
  const std::vector<Case> cases = {
      {Request(150000), "POS-3f2a9c1e-153012-0123456789abcdef-mercadopago_"},
      {Request(150000, "", ""), "POS--153012-0123456789abcdef-mercadopago_"},
      {Request(150000, "", "abc", "qr"), "POS-abc-153012-0123456789abcdef-qr"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildExternalReference(c.request, kAttempt), c.reference);
  EXPECT_EQ(BuildIdempotencyKey(Request(150000), kAttempt),
            "mpqr-default-3f2a9c1e-77aa-4b1c-9d2e-5f6a7b8c9d0e-153012-150000-0123456789abcdef");
  // Uncut, this reference would have 13 + 80 + 30 = 123 characters. It must come down to 64
  // without losing its tail, because the attempt sits there and keeps references distinct.
  auto long_ticket = Request(1);
  long_ticket.ticket = std::string(80, '7');
  const std::string cut = BuildExternalReference(long_ticket, kAttempt);
  EXPECT_EQ(cut.size(), 64u);
  EXPECT_TRUE(cut.ends_with("-0123456789abcdef-mercadopago_")) << cut;
}

// Two checkouts of one amount in the same second (same session, shift, ticket): each is its own
// attempt, so a provider that honours keys makes two orders and the second waits for its own.
TEST_F(MPQRFixture, TwoCheckoutsOfOneAmountInOneSecondGetTheirOwnOrders) {
  api_.SetHonoursKeys("QR-");
  // States are set by id before the orders exist: the first checkout gets QR-1, already paid, and
  // the second QR-2, which stays open until the 300 ms run out.
  api_.SetOrderStateOf("QR-1", "processed");
  api_.SetOrderStateOf("QR-2", "created");
  Authorizer auth(NewClient("300ms"));
  auto first = auth.Authorize(CancelToken::Never(), Request(162000));
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->reference, "QR-1");
  auto second = auth.Authorize(CancelToken::Never(), Request(162000));
  ASSERT_FALSE(second);  // nobody pays the second one: it is not taken for the first
  EXPECT_EQ(second.error().Message(),
            "No se completó el cobro: Mercado Pago no confirmó el pago QR ($1.620)");
  EXPECT_EQ(api_.OrdersMade(), (std::vector<std::string>{"QR-1", "QR-2"}));
  auto sent = api_.RequestsTo("/v1/orders");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].Header("X-Idempotency-Key"), sent[1].Header("X-Idempotency-Key"));
  EXPECT_NE(json::parse(sent[0].body)["external_reference"],
            json::parse(sent[1].body)["external_reference"]);
  // Giving up cancels the unpaid order; the paid one must never get a cancel.
  EXPECT_EQ(api_.RequestsTo("/v1/orders/QR-2/cancel").size(), 1u);
  EXPECT_TRUE(api_.RequestsTo("/v1/orders/QR-1/cancel").empty());
}

TEST_F(MPQRFixture, PaidOrderGivesItsIDAsReference) {
  api_.SetOrderState("processed");
  Authorizer auth(NewClient());
  // 150099 is 1500.99 pesos. The order asks for "1500", with the fraction dropped rather than
  // rounded up, while the key below keeps 150099.
  auto res = auth.Authorize(CancelToken::Never(), Request(150099, "  Mesa 4  "));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->reference, "ORD-1");
  EXPECT_EQ(res->terminal, "mpago_qr");
  EXPECT_TRUE(res->voucher.empty());
  auto sent = api_.RequestsTo("/v1/orders");
  ASSERT_EQ(sent.size(), 1u);
  json body = json::parse(sent[0].body);
  EXPECT_EQ(body["total_amount"], "1500");
  EXPECT_EQ(body["description"], "Mesa 4");
  const std::string key = sent[0].Header("X-Idempotency-Key");
  // This has to be an ASSERT: the substr further down counts back 16 characters from the end and
  // needs a key at least that long.
  ASSERT_TRUE(std::regex_match(
      key,
      std::regex("mpqr-default-3f2a9c1e-77aa-4b1c-9d2e-5f6a7b8c9d0e-153012-150099-[0-9a-f]{16}")))
      << key;
  // The reference carries the same attempt as the key.
  EXPECT_EQ(body["external_reference"],
            "POS-3f2a9c1e-153012-" + key.substr(key.size() - 16) + "-mercadopago_");
}

// The steps share one fake whose settings and recorded requests pile up, so their order matters.
TEST_F(MPQRFixture, AuthorizerFailures) {
  Authorizer none(nullptr);
  auto no_client = none.Authorize(CancelToken::Never(), Request(150000));
  ASSERT_FALSE(no_client);
  EXPECT_EQ(no_client.error().Message(), "mercado pago qr: cliente no configurado");

  Authorizer auth(NewClient());
  // 99 hundredths hold no whole peso, so the amount is refused before a request goes out. The
  // check for no orders has to come before the later steps, which do send some.
  auto small = auth.Authorize(CancelToken::Never(), Request(99));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().Message(), "mercado pago qr: monto inválido");
  EXPECT_TRUE(api_.RequestsTo("/v1/orders").empty());

  api_.SetOrderState("expired");
  // Blank notes give the default description. Index 0 is this order, as the two calls before it
  // sent nothing.
  auto expired = auth.Authorize(CancelToken::Never(), Request(150000, "  "));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Message(), "mercado pago qr: orden expirada");
  EXPECT_EQ(json::parse(api_.RequestsTo("/v1/orders").at(0).body)["description"],
            "Pago Mercado Pago QR");

  // The state is still "expired" here, yet the missing id is what gets reported.
  api_.SetOrderID("");
  auto empty = auth.Authorize(CancelToken::Never(), Request(150000));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "mercado pago qr: respuesta vacía");

  api_.SetStatus("create", 500);
  auto refused = auth.Authorize(CancelToken::Never(), Request(150000));
  ASSERT_FALSE(refused);
  // Only the start is compared, since the provider's answer may follow the status. The prefix is
  // put before the client's own "crear orden qr" text, whereas "orden expirada" above carries it
  // just once.
  EXPECT_EQ(refused.error().Message().rfind("mercado pago qr: crear orden qr: status 500", 0), 0u)
      << refused.error().Message();
}

}  // namespace
}  // namespace pos::mpqr::testing
