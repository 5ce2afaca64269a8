// The QR authorizer: the order it asks for, its reference and idempotency key, and how the
// checkout learns the outcome.
#include "mpqr/authorizer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mpqr/mpqr_fixture.h"

namespace pos::mpqr::testing {
namespace {

using nlohmann::json;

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

TEST(MPQRReference, ReferenceAndKeyForms) {
  struct Case {
    checkout::AuthorizationRequest request;
    std::string reference;
  };
  const std::vector<Case> cases = {
      {Request(150000), "POS-3f2a9c1e-153012-mercadopago_"},
      {Request(150000, "", ""), "POS--153012-mercadopago_"},
      {Request(150000, "", "abc", "qr"), "POS-abc-153012-qr"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildExternalReference(c.request), c.reference);
  EXPECT_EQ(BuildIdempotencyKey(Request(150000)),
            "mpqr-default-3f2a9c1e-77aa-4b1c-9d2e-5f6a7b8c9d0e-153012-150000");
  auto long_ticket = Request(1);
  long_ticket.ticket = std::string(80, '7');
  EXPECT_EQ(BuildExternalReference(long_ticket).size(), 64u);
}

TEST_F(MPQRFixture, PaidOrderGivesItsIDAsReference) {
  api_.SetOrderState("processed");
  Authorizer auth(NewClient());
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
  EXPECT_EQ(body["external_reference"], "POS-3f2a9c1e-153012-mercadopago_");
  EXPECT_EQ(sent[0].Header("X-Idempotency-Key"),
            "mpqr-default-3f2a9c1e-77aa-4b1c-9d2e-5f6a7b8c9d0e-153012-150099");
}

TEST_F(MPQRFixture, AuthorizerFailures) {
  Authorizer none(nullptr);
  auto no_client = none.Authorize(CancelToken::Never(), Request(150000));
  ASSERT_FALSE(no_client);
  EXPECT_EQ(no_client.error().Message(), "mercado pago qr: cliente no configurado");

  Authorizer auth(NewClient());
  auto small = auth.Authorize(CancelToken::Never(), Request(99));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().Message(), "mercado pago qr: monto inválido");
  EXPECT_TRUE(api_.RequestsTo("/v1/orders").empty());

  api_.SetOrderState("expired");
  auto expired = auth.Authorize(CancelToken::Never(), Request(150000, "  "));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Message(), "mercado pago qr: orden expirada");
  EXPECT_EQ(json::parse(api_.RequestsTo("/v1/orders").at(0).body)["description"],
            "Pago Mercado Pago QR");

  api_.SetOrderID("");
  auto empty = auth.Authorize(CancelToken::Never(), Request(150000));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "mercado pago qr: respuesta vacía");

  api_.SetStatus("create", 500);
  auto refused = auth.Authorize(CancelToken::Never(), Request(150000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message().rfind("mercado pago qr: crear orden qr: status 500", 0), 0u)
      << refused.error().Message();
}

}  // namespace
}  // namespace pos::mpqr::testing
