/*
 * Checks the client's whole exchange with the bridge: the settings it accepts, the requests it
 * writes, and how it turns answers and failures into values and messages. Most tests first set an
 * answer on the fake bridge for a method and path, then call the client, and finally inspect the
 * result or the request the bridge recorded. Errors are checked in two forms, the full message for
 * the log and the shorter PlainReason for the cashier. The last test uses the JSON codec directly,
 * with no bridge. Tests that depend on TBK_DEBUG share the process environment, so the fixture
 * clears it around each one.
 */
#include "tbk/client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/log.h"
#include "fakes/fake_bridge.h"
#include "fakes/refusing_port.h"
#include "tbk/codec.h"

namespace pos::tbk {
namespace {

using namespace std::chrono_literals;
using fakes::FakeBridge;

const CancelToken& Never() {
  return CancelToken::Never();
}

// Leaves timeout_seconds at its default, so clients built from these settings get the 200 s limit
// unless a test sets another.
config::TBKConfig Settings(std::string base_url, std::string token = "") {
  config::TBKConfig c;
  c.enabled = true;
  c.base_url = std::move(base_url);
  c.token = std::move(token);
  return c;
}

TEST(TBKClientNew, BuildsOnlyWhenEnabledWithAnAddress) {
  struct Case {
    bool enabled;
    std::string base_url;
    int64_t timeout_seconds;
    bool built;
    std::string base;
    std::chrono::milliseconds timeout;
  };
  const Case cases[] = {
      {false, "http://127.0.0.1:3333", 0, false, "", 0ms},
      {true, "", 0, false, "", 0ms},
      {true, "///", 0, false, "", 0ms},
      {true, "http://127.0.0.1:3333/", 0, true, "http://127.0.0.1:3333", 200s},
      {true, "http://h:1//", -4, true, "http://h:1", 200s},
      {true, "http://h:1", 30, true, "http://h:1", 30s},
  };
  for (const auto& c : cases) {
    config::TBKConfig cfg = Settings(c.base_url);
    cfg.enabled = c.enabled;
    cfg.timeout_seconds = c.timeout_seconds;
    auto client = Client::New(cfg);
    ASSERT_EQ(client != nullptr, c.built) << c.base_url;
    // Rows that expect no client end here, since their base and timeout columns have nothing to be
    // compared with.
    if (!client) continue;
    EXPECT_EQ(client->BaseURL(), c.base);
    EXPECT_EQ(client->Timeout(), c.timeout);
    // Config returns the settings as they were given; only BaseURL is trimmed.
    EXPECT_EQ(client->Config().base_url, c.base_url);
  }
}

class TBKClientTest : public ::testing::Test {
 protected:
  // Clears TBK_DEBUG in case the shell running the tests has it set, which would add log lines.
  void SetUp() override {
    ASSERT_TRUE(bridge_.Start());
    unsetenv("TBK_DEBUG");
  }
  // Runs even when a failed ASSERT leaves the test early, so a debug setting does not leak into
  // the next test.
  void TearDown() override { unsetenv("TBK_DEBUG"); }
  // The added slash makes every fixture client depend on the trimming; without it the paths would
  // start with two slashes and miss the answers set for them.
  std::shared_ptr<Client> NewClient(std::string token = "") {
    return Client::New(Settings(bridge_.BaseURL() + "/", std::move(token)));
  }
  FakeBridge bridge_;
};

// SetNormalMode sends no body and therefore no Content-Type, while Sale sends both. The token
// header is left out entirely when the token is empty, rather than sent with an empty value.
TEST_F(TBKClientTest, HeadersFollowBodyAndToken) {
  bridge_.SetAnswer("POST", "/set-normal-mode", {200, R"({"ok":true})"});
  bridge_.SetAnswer("POST", "/sale", {200, R"({"Success":true,"AuthorizationCode":"A1"})"});
  auto with_token = NewClient("s3cret");
  auto without = NewClient();
  ASSERT_TRUE(with_token->SetNormalMode(Never()));
  ASSERT_TRUE(without->SetNormalMode(Never()));
  auto sale = with_token->Sale(Never(), SaleRequest{1500, "T-9", true, false});
  ASSERT_TRUE(sale) << sale.error().Message();
  EXPECT_TRUE(sale->success);
  EXPECT_EQ(sale->authorization_code, "A1");

  auto modes = bridge_.RequestsTo("/set-normal-mode");
  // The bridge keeps requests in order of arrival, so entry 0 belongs to the client with the token
  // and entry 1 to the one without.
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].Header("X-Auth-Token"), "s3cret");
  EXPECT_FALSE(modes[1].HasHeader("X-Auth-Token"));
  for (const auto& r : modes) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.HasHeader("Content-Type"));
    EXPECT_EQ(r.Header("Accept"), "application/json");
  }
  auto sales = bridge_.RequestsTo("/sale");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(sales[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(sales[0].body,
            R"({"amount":1500,"ticket":"T-9","send_voucher":true,"send_status":false})");
}

// A commerce code of 0 means unset and is omitted from the body; 597012 is written as the last
// member.
TEST_F(TBKClientTest, MulticodeSaleWritesCommerceCodeOnlyWhenSet) {
  bridge_.SetAnswer("POST", "/multicode-sale", {200, R"({"Success":true})"});
  auto c = NewClient();
  ASSERT_TRUE(c->MulticodeSale(Never(), MulticodeSaleRequest{100, "a", false, true, 0}));
  ASSERT_TRUE(c->MulticodeSale(Never(), MulticodeSaleRequest{100, "a", false, true, 597012}));
  auto seen = bridge_.RequestsTo("/multicode-sale");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"amount":100,"ticket":"a","send_voucher":false,"send_status":true})");
  EXPECT_EQ(
      seen[1].body,
      R"({"amount":100,"ticket":"a","send_voucher":false,"send_status":true,"commerce_code":597012})");
}

// An error answer whose JSON has an error or code member becomes "status error (code): details",
// with missing parts left empty. Otherwise the raw body is quoted, as in the 502 row, where
// details alone is not enough. A 200 that does not decode is also a failure, and its message names
// the member or the position: the text {"Success":true, has 16 characters, so its early end is
// reported at column 17.
TEST_F(TBKClientTest, FailureTexts) {
  struct Case {
    int status;
    std::string body;
    std::string message;
    std::string shown = "";  // what the cashier reads of an error answer, when not `message`
  };
  const Case cases[] = {
      {409, R"({"error":"pinpad ocupado","code":"BUSY","details":"venta en curso"})",
       "transbank-svc: 409 pinpad ocupado (BUSY): venta en curso"},
      {400, R"({"code":"BAD"})", "transbank-svc: 400  (BAD): ", "transbank-svc: 400 (BAD):"},
      {500, "boom", "transbank-svc: HTTP 500: boom"},
      {502, R"({"details":"only details"})",
       R"(transbank-svc: HTTP 502: {"details":"only details"})"},
      {200, R"({"Success":"si"})",
       R"(decoding tbk response: se esperaba un valor true o false en «Success», no un texto (body={"Success":"si"}))"},
      {200, R"({"Amount":"mil"})",
       R"(decoding tbk response: se esperaba un número entero en «Amount», no un texto (body={"Amount":"mil"}))"},
      {200, R"({"Voucher":["a",2]})",
       R"(decoding tbk response: se esperaba un texto en «Voucher[1]», no un número (body={"Voucher":["a",2]}))"},
      {200, "[1]", "decoding tbk response: se esperaba un objeto, no una lista (body=[1])"},
      {200, "not json",
       "decoding tbk response: línea 1, columna 2: valor no reconocido (se esperaba un objeto, una "
       "lista, un texto, un número, true, false o null) (body=not json)"},
      {200, R"({"Success":true,)",
       R"(decoding tbk response: línea 1, columna 17: el documento termina antes de tiempo (se esperaba el nombre de un campo entre comillas) (body={"Success":true,))"},
  };
  auto c = NewClient();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body);
    bridge_.SetAnswer("GET", "/last-sale", {tc.status, tc.body});
    // The same client serves all rows; only the answer set on the bridge changes, so a failed call
    // must leave nothing behind for the next.
    auto res = c->LastSale(Never());
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().Message(), tc.message);
    // The cashier reads the bridge's own words, or that the answer could not be read.
    EXPECT_EQ(c->PlainReason(res.error()),
              tc.status < 400    ? "la respuesta del servicio Transbank no se pudo leer"
              : tc.shown.empty() ? tc.message
                                 : tc.shown);
  }
  // A long answer is quoted only in part.
  bridge_.SetAnswer("GET", "/last-sale", {500, std::string(10000, 'x')});
  // Two limits act on this body of 10,000 characters. The error keeps the first 2048. The
  // cashier's line counts its prefix too: 25 characters of prefix, 174 of body and the ellipsis
  // make 200. The ellipsis is three bytes in UTF-8 but counts as one character.
  auto res = c->LastSale(Never());
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "transbank-svc: HTTP 500: " + std::string(2048, 'x'));
  // The cashier reads one line of at most 200 characters of it; the error keeps the rest.
  EXPECT_EQ(c->PlainReason(res.error()),
            "transbank-svc: HTTP 500: " + std::string(200 - 25 - 1, 'x') + "\xE2\x80\xA6");
  // Each run of line breaks becomes a single space, so the cashier's text stays on one line.
  bridge_.SetAnswer("GET", "/last-sale", {503, "Fuera\r\nde\n\nservicio"});
  EXPECT_EQ(c->PlainReason(c->LastSale(Never()).error()),
            "transbank-svc: HTTP 503: Fuera de servicio");
}

// One date has the wrong format and the other is a number, yet the sale still decodes. Failing
// here would report an approved sale as an error because of a field that does not decide it. A
// wrong type in Success or Amount, by contrast, does fail.
TEST_F(TBKClientTest, AnUnreadableDateIsKeptAbsent) {
  bridge_.SetAnswer("POST", "/sale",
                    {200, R"({"Success":true,"AuthorizationCode":"A1","RealDate":"05/03/2024 10:00",
                              "AccountingDate":1700000000})"});
  std::string raw;
  // The raw argument receives the body as it arrived, so a date that was dropped from the result
  // can still be read there.
  auto res = NewClient()->Sale(Never(), tbk::SaleRequest{100, "t", false, false}, {}, &raw);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_TRUE(res->success);
  EXPECT_EQ(res->authorization_code, "A1");
  EXPECT_FALSE(res->real_date.has_value());
  EXPECT_FALSE(res->accounting_date.has_value());
  EXPECT_NE(raw.find("05/03/2024"), std::string::npos);
}

// Health is the one operation that can return an error and an answer together, because a bridge
// that is down still describes its port in the 503 body. Callers must check both members, not
// treat them as alternatives.
TEST_F(TBKClientTest, HealthKeepsTheBridgeViewOf503) {
  const std::string down =
      R"({"status":"down","port_open":false,"polling":false,"error":"COM3 cerrado"})";
  bridge_.SetAnswer("GET", "/health", {503, down});
  auto c = NewClient();
  HealthCheck h = c->Health(Never());
  ASSERT_TRUE(h.error);
  ASSERT_TRUE(h.answer);
  EXPECT_EQ(h.answer->error, "COM3 cerrado");
  // The body has no code or details, which leaves the empty parentheses and the trailing colon and
  // space.
  EXPECT_EQ(h.error->Message(), "transbank-svc: 503 COM3 cerrado (): ");

  // Any other operation gives only the error; a 503 that does not decode gives no answer.
  bridge_.SetAnswer("POST", "/poll", {503, down});
  EXPECT_FALSE(c->Poll(Never()));
  bridge_.SetAnswer("GET", "/health", {503, "Service Unavailable"});
  h = c->Health(Never());
  EXPECT_TRUE(h.error);
  EXPECT_FALSE(h.answer);
  EXPECT_EQ(h.error->Message(), "transbank-svc: HTTP 503: Service Unavailable");

  bridge_.SetAnswer("GET", "/health",
                    {200, R"({"status":"ok","port_open":true,"polling":true,"port":"COM3"})"});
  h = c->Health(Never());
  EXPECT_FALSE(h.error);
  ASSERT_TRUE(h.answer);
  EXPECT_TRUE(h.answer->port_open && h.answer->polling);
  EXPECT_EQ(h.answer->port, "COM3");
}

TEST_F(TBKClientTest, DeadlineAndCancelCutTheExchange) {
  // The bridge holds this answer for 3 s, far past the 200 ms limit; the check for under 2 s below
  // proves that the call did not wait for it.
  bridge_.SetAnswer("GET", "/health", {200, R"({"port_open":true})", 3s});
  auto c = NewClient();
  const auto start = std::chrono::steady_clock::now();
  HealthCheck h = c->Health(Never(), 200ms);
  ASSERT_TRUE(h.error);
  EXPECT_TRUE(h.error->Message().starts_with("calling tbk api: GET http://")) << h.error->Message();
  EXPECT_TRUE(h.error->Message().ends_with("/health: sin respuesta en 200 ms"))
      << h.error->Message();
  EXPECT_TRUE(h.error->Is(httpclient::ErrTimeout()));
  EXPECT_EQ(c->PlainReason(*h.error, 200ms), "el terminal no respondió en 200 ms");
  // PlainReason does not learn the limit from the error. Without the second argument it names the
  // client's own 200 s, so a caller that used a shorter limit must pass it again.
  EXPECT_EQ(c->PlainReason(*h.error), "el terminal no respondió en 200 s");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  CancelToken cancel;
  // The token is cancelled before the call, so the message carries no method or address, unlike
  // the timeout above.
  cancel.Cancel();
  auto poll = c->Poll(cancel);
  ASSERT_FALSE(poll);
  EXPECT_EQ(poll.error().Message(), "calling tbk api: context canceled");
  EXPECT_EQ(c->PlainReason(poll.error()), "la operación se interrumpió antes de la respuesta");
}

TEST_F(TBKClientTest, UnreachableBridge) {
  const fakes::RefusingPort refusing;  // a port nothing listens on, held
  auto c = Client::New(Settings(refusing.BaseURL()));
  auto res = c->Totals(Never());
  ASSERT_FALSE(res);
  // The full message names the address for whoever maintains the system; the cashier's version
  // leaves it out.
  EXPECT_EQ(res.error().Message(),
            "calling tbk api: GET " + refusing.BaseURL() +
                "/totals: no se pudo conectar (el servicio no está escuchando o no se alcanza)");
  EXPECT_EQ(c->PlainReason(res.error()), "no se pudo conectar con el servicio Transbank");
}

TEST_F(TBKClientTest, DebugLogsBodiesButNeverTheToken) {
  setenv("TBK_DEBUG", "1", 1);
  bridge_.SetAnswer("POST", "/close", {200, R"({"Success":true})"});
  bridge_.SetAnswer("POST", "/refund", {500, "fallo"});
  auto c = NewClient("tok-XYZ");
  log::Capture cap;
  ASSERT_TRUE(c->Close(Never()));
  EXPECT_FALSE(c->Refund(Never(), RefundRequest{77}));
  const std::string text = cap.Text();
  // Close has no body, so no request line is logged for it, only the response. Refund has one and
  // gets both lines.
  EXPECT_EQ(text.find("[tbk-client] POST /close"), std::string::npos) << text;
  EXPECT_NE(text.find(R"([tbk-client] response status=200 body={"Success":true})"),
            std::string::npos);
  EXPECT_NE(text.find(R"([tbk-client] POST /refund body={"operation_id":77})"), std::string::npos);
  EXPECT_NE(text.find("[tbk-client] response status=500 body=fallo"), std::string::npos);
  EXPECT_EQ(text.find("tok-XYZ"), std::string::npos);

  // Only the value "1" has turned logging on here; "true" does not. The client is the same as
  // before, so the variable is not fixed when the client is built.
  setenv("TBK_DEBUG", "true", 1);
  log::Capture quiet;
  ASSERT_TRUE(c->Close(Never()));
  EXPECT_EQ(quiet.Text(), "");
}

// Member names match without regard to case, unknown members are skipped, and null counts as
// absent. Writing uses the fixed names and order, so functioncode comes back as FunctionCode.
// ResponseMessage is written even when empty, while unset optional members such as Tip are left
// out.
TEST(TBKCodec, AnswersReadLooselyAndWriteBackWithoutEmptyMembers) {
  SaleResponse s;
  ASSERT_TRUE(Decode(R"({"functioncode":"0210","ResponseCode":0,"Success":true,"Unknown":5,
                        "Amount":1500,"AccountingDate":null,"RealDate":"2024-03-05T14:07:00-03:00",
                        "Voucher":["LINEA 1","LINEA 2"],"Tip":null})",
                     s));
  EXPECT_EQ(s.function_code, "0210");
  EXPECT_EQ(s.amount, 1500);
  EXPECT_FALSE(s.accounting_date);
  ASSERT_TRUE(s.real_date);
  EXPECT_EQ(
      ToJSON(s),
      R"({"FunctionCode":"0210","ResponseCode":0,"ResponseMessage":"","Success":true,"Amount":1500,"RealDate":"2024-03-05T14:07:00-03:00","Voucher":["LINEA 1","LINEA 2"]})");

  // A default value shows which members are always written: status, port_open and polling appear
  // even when empty or false.
  EXPECT_EQ(ToJSON(HealthResponse{}), R"({"status":"","port_open":false,"polling":false})");
  EXPECT_EQ(ToJSON(PollResponse{false, "x", ""}), R"({"ok":false,"error":"x"})");
  EXPECT_EQ(
      ToJSON(TotalsResponse{"", 0, "", true, 3, 4500}),
      R"({"FunctionCode":"","ResponseCode":0,"ResponseMessage":"","Success":true,"TxCount":3,"TxTotal":4500})");

  std::vector<DetailResponse> details;
  ASSERT_TRUE(Decode(R"([{"Ticket":"t1","Amount":10},{"Success":true}])", details));
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0].ticket, "t1");
  EXPECT_TRUE(details[1].success);
  // A list target accepts only a list; a single object is refused, not wrapped into a list of one.
  EXPECT_FALSE(Decode(R"({"Ticket":"t1"})", details));
  EXPECT_FALSE(Decode(R"({"Success":"yes"})", s));
}

}  // namespace
}  // namespace pos::tbk
