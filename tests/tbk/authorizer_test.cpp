// The Transbank authorizer against a bridge on 127.0.0.1: what the pinpad is asked to charge,
// how approvals, refusals and lost answers come back to the checkout.
#include "tbk/authorizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/log.h"
#include "core/checkout/terminal_refusal.h"
#include "fakes/fake_bridge.h"

namespace pos::tbk {
namespace {

using namespace std::chrono_literals;
using fakes::FakeBridge;

checkout::AuthorizationRequest Payment(int64_t hundredths, std::string ticket = "123456") {
  checkout::AuthorizationRequest r;
  r.payment.method = "debit";
  r.payment.amount = money::Amount(hundredths);
  r.ticket = std::move(ticket);
  return r;
}

class TBKAuthorizerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bridge_.Start()); }
  Authorizer Make(int64_t commerce_code = 0, int timeout_seconds = 0) {
    config::TBKConfig c;
    c.enabled = true;
    c.base_url = bridge_.BaseURL() + "/";
    c.send_voucher = true;
    c.commerce_code = commerce_code;
    c.timeout_seconds = timeout_seconds;
    return Authorizer(Client::New(c));
  }
  FakeBridge bridge_;
};

TEST_F(TBKAuthorizerTest, ChargesTheWholePesosAsSaleOrMulticodeSale) {
  const std::string approved =
      R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH42","Voucher":["L1","L2"]})";
  bridge_.SetAnswer("POST", "/sale", {200, approved});
  bridge_.SetAnswer("POST", "/multicode-sale", {200, approved});
  struct Case {
    int64_t commerce_code;
    int64_t hundredths;
    std::string ticket;
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {0, 150000, "123456", "/sale",
       R"({"amount":1500,"ticket":"123456","send_voucher":true,"send_status":false})"},
      {-3, 150099, "", "/sale",
       R"({"amount":1500,"ticket":"000000","send_voucher":true,"send_status":false})"},
      {597012, 2500, "654321", "/multicode-sale",
       R"({"amount":25,"ticket":"654321","send_voucher":true,"send_status":false,"commerce_code":597012})"},
  };
  for (const auto& c : cases) {
    const size_t before = bridge_.RequestsTo(c.path).size();
    auto res = Make(c.commerce_code)
                   .Authorize(checkout::CancelToken::Never(), Payment(c.hundredths, c.ticket));
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(res->reference, "AUTH42");
    EXPECT_EQ(res->voucher, (std::vector<std::string>{"L1", "L2"}));
    EXPECT_EQ(res->terminal, "transbank");
    auto seen = bridge_.RequestsTo(c.path);
    ASSERT_EQ(seen.size(), before + 1) << c.path;
    EXPECT_EQ(seen.back().body, c.body);
  }
}

TEST_F(TBKAuthorizerTest, RefusalsAndFailures) {
  struct Case {
    std::string name;
    int64_t hundredths;
    FakeBridge::Answer answer;
    std::string message;  // exact, or a prefix when `prefix` is set
    bool prefix = false;
  };
  const Case cases[] = {
      {"below one peso", 99, {200, R"({"Success":true})"}, "transbank: monto inválido"},
      {"negative", -500, {200, R"({"Success":true})"}, "transbank: monto inválido"},
      {"declined with text",
       100000,
       {200, R"({"Success":false,"ResponseCode":5,"ResponseMessage":"Rechazada"})"},
       "Transacción rechazada por la terminal ($1.000, código 5)"},
      {"declined at length, on several lines",
       100000,
       {200, R"({"Success":false,"ResponseCode":5,"ResponseMessage":"Tarjeta\r\nvencida )" +
                 std::string(300, 'z') + "\"}"},
       "Transacción rechazada por la terminal: Tarjeta vencida " + std::string(200 - 16 - 1, 'z') +
           "\xE2\x80\xA6 ($1.000, código 5)"},
      {"declined without text",
       100000,
       {200, R"({"Success":false,"ResponseCode":1})"},
       "Transacción rechazada por la terminal ($1.000, código 1)"},
      {"bridge refuses",
       100000,
       {409, R"({"error":"ocupado","code":"BUSY"})"},
       "No se completó el cobro: transbank-svc: 409 ocupado (BUSY): ($1.000)"},
      {"link lost mid-answer",
       100000,
       {200, R"({"Success":true,"AuthorizationCode":"LOST1"})", {}, true},
       "No se completó el cobro: se perdió la comunicación con el pinpad ($1.000)"},
      {"answer not readable",
       100000,
       {200, R"({"Success":true,"AuthorizationCode":"ZZ9","Amount":"mil"})"},
       "No se completó el cobro: la respuesta del pinpad no se pudo leer ($1.000)"},
  };
  for (const auto& c : cases) {
    bridge_.SetAnswer("POST", "/sale", c.answer);
    const size_t before = bridge_.RequestsTo("/sale").size();
    log::Capture logged;
    auto res = Make().Authorize(checkout::CancelToken::Never(), Payment(c.hundredths));
    ASSERT_FALSE(res) << c.name;
    if (c.prefix) {
      EXPECT_TRUE(res.error().Message().starts_with(c.message)) << res.error().Message();
    } else {
      EXPECT_EQ(res.error().Message(), c.message) << c.name;
    }
    const bool sent = c.hundredths >= 100;
    EXPECT_EQ(bridge_.RequestsTo("/sale").size(), before + (sent ? 1 : 0)) << c.name;
    // Whatever happened after the sale was sent is logged with what finds it on the pinpad.
    EXPECT_EQ(logged.Contains("[tbk-authorizer] ERROR"), sent) << c.name;
    if (sent) {
      EXPECT_TRUE(logged.Contains("monto=1000 ticket=123456")) << logged.Text();
    }
  }
  // The authorization code of an answer that did not decode reaches the log, not the cashier.
  bridge_.SetAnswer("POST", "/sale",
                    {200, R"({"Success":true,"AuthorizationCode":"ZZ9","Amount":"mil"})"});
  log::Capture logged;
  auto res = Make().Authorize(checkout::CancelToken::Never(), Payment(100000));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message().find("ZZ9"), std::string::npos) << res.error().Message();
  EXPECT_TRUE(res.error().Is(checkout::ErrChargeIncomplete()));
  EXPECT_TRUE(logged.Contains("autorizacion=ZZ9")) << logged.Text();
  EXPECT_TRUE(logged.Contains(R"("Amount":"mil")")) << logged.Text();
}

TEST_F(TBKAuthorizerTest, AnApprovalWithoutCodeOrVoucherOrWithAnOddDate) {
  bridge_.SetAnswer("POST", "/sale",
                    {200, R"({"Success":true,"ResponseCode":99,"RealDate":"ayer"})"});
  auto res = Make().Authorize(checkout::CancelToken::Never(), Payment(100000));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->reference, "");
  EXPECT_TRUE(res->voucher.empty());
  EXPECT_EQ(res->terminal, "transbank");
}

TEST_F(TBKAuthorizerTest, ASlowSaleEndsWhenTheCheckoutIsCancelled) {
  bridge_.SetAnswer("POST", "/sale", {200, R"({"Success":true})", 20s});
  checkout::CancelToken cancel;
  std::thread leaver([&] {
    std::this_thread::sleep_for(200ms);
    cancel.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto res = Make().Authorize(cancel, Payment(100000));
  leaver.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(),
            "No se completó el cobro: la espera de la respuesta del pinpad se interrumpió "
            "($1.000)");
}

// A pinpad that does not answer within the client's limit: the cashier reads it in plain words;
// the address and the transfer's own text stay in the log.
TEST_F(TBKAuthorizerTest, ASaleTheTerminalDoesNotAnswerInTimeSaysSoPlainly) {
  bridge_.SetAnswer("POST", "/sale", {200, R"({"Success":true})", 5s});
  log::Capture logged;
  auto res = Make(0, 1).Authorize(checkout::CancelToken::Never(), Payment(100000));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(),
            "No se completó el cobro: el pinpad no respondió en 1 s ($1.000)");
  EXPECT_TRUE(logged.Contains("motivo=calling tbk api: POST " + bridge_.BaseURL() + "/sale"))
      << logged.Text();
}

TEST(TBKAuthorizerNoClient, SaysSo) {
  Authorizer a(nullptr);
  auto res = a.Authorize(checkout::CancelToken::Never(), Payment(100000));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "transbank: cliente no configurado");
  EXPECT_EQ(a.Terminal(), "transbank");
}

}  // namespace
}  // namespace pos::tbk
