/*
 * Runs the client for the electronic document service against a local fake HTTP server. A test
 * sets the fake's answer for a path, makes a call, then checks the returned answer, the error text
 * or the request the fake recorded. Emission and resend return an Outcome, which can hold an
 * answer and an error together; ping returns one or the other. Error texts start with the step
 * that failed: building, calling, reading or decoding. The fake and the DTE_DEBUG environment
 * variable are state shared within a test.
 */
#include "dte/client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/log.h"
#include "dte/codec.h"
#include "fakes/fake_dte_service.h"

namespace pos::dte {
namespace {

using namespace std::chrono_literals;
using fakes::FakeDTEService;

// Shortens the token passed to calls that are not meant to be cancelled.
const checkout::CancelToken& Never() {
  return checkout::CancelToken::Never();
}

// Leaves timeout_seconds at the config's own default; tests that care about the limit set it
// afterwards.
config::DTEConfig Settings(std::string base_url, std::string token = "") {
  config::DTEConfig c;
  c.enabled = true;
  c.base_url = std::move(base_url);
  c.token = std::move(token);
  return c;
}

// Returns the same request on each call, which lets the debug test compare the logged body with a
// fresh Encode(OneLine()).
EmitirRequest OneLine() {
  EmitirRequest r;
  r.tipo_dte = 39;
  r.fecha_emis = "2026-03-02";
  r.fma_pago = 1;
  r.etiqueta = "pos-T1-folio-120";
  r.items.push_back(Item{"Café", "Café", 2, "", 1500});
  return r;
}

// New returns null instead of an error when the service is off or no address is left after
// trimming blanks and slashes: "///" counts as empty.
TEST(DTEClientNew, BuildsOnlyWhenEnabledWithAnAddress) {
  struct Case {
    bool enabled;
    std::string base_url;
    int64_t timeout_seconds;
    bool built;
    std::string base;
    std::chrono::milliseconds timeout;
  };
  const Case cases[] = {
      {false, "http://127.0.0.1:8080", 0, false, "", 0ms},
      {true, "", 0, false, "", 0ms},
      {true, "///", 0, false, "", 0ms},
      {true, "  ", 0, false, "", 0ms},
      {true, "http://127.0.0.1:8080///", 0, true, "http://127.0.0.1:8080", 15s},
      {true, "http://h:1", -3, true, "http://h:1", 15s},
      {true, " https://dte.example/base/ ", 30, true, "https://dte.example/base", 30s},
  };
  // A timeout of 0 or -3 falls back to 15 seconds, while 30 is kept as given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_url);
    config::DTEConfig cfg = Settings(c.base_url);
    cfg.enabled = c.enabled;
    cfg.timeout_seconds = c.timeout_seconds;
    auto client = Client::New(cfg);
    // Stops the test on a mismatch, so the lines below never use a null client that was expected
    // to be built.
    ASSERT_EQ(client != nullptr, c.built);
    if (!client) continue;
    EXPECT_EQ(client->BaseURL(), c.base);
    EXPECT_EQ(client->Timeout(), c.timeout);
  }
}

// Gives each test its own running fake service and a cleared debug switch. Tests set their answers
// on service_ and get clients for it from NewClient.
class DTEClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Start());
    // A value inherited from the shell would switch on body logging and upset the test that
    // expects an empty log.
    unsetenv("DTE_DEBUG");
  }
  void TearDown() override { unsetenv("DTE_DEBUG"); }
  std::shared_ptr<Client> NewClient(std::string token = "", int64_t timeout_seconds = 0) {
    // The extra slashes make each fixture client depend on the trimming in New; left in, they
    // would end up in the middle of the request path.
    config::DTEConfig cfg = Settings(service_.BaseURL() + "//", std::move(token));
    cfg.timeout_seconds = timeout_seconds;
    return Client::New(cfg);
  }
  FakeDTEService service_;
};

// Every way an emission can end: the answer that comes back, and the error beside it.
TEST_F(DTEClientTest, EmissionStatusesMapToAnswersAndErrors) {
  // has_answer is separate from the error because a refusal inside a 200 answer returns both,
  // whereas a 401, a 503 or an undecodable body returns the error alone.
  struct Case {
    const char* name;
    FakeDTEService::Answer answer;
    bool has_answer;
    std::string error;         // exact text; empty: no error
    std::string error_prefix;  // when the text depends on the transport library
  };
  const std::string json_503 = R"({"ok":false,"error":"falta el certificado"})";
  const Case cases[] = {
      {"200 ok",
       {200,
        R"({"ok":true,"folio":77,"track_id":"T1","estado":"EPR","sent":true,"archivo":"a.xml","extra":[1]})"},
       true,
       "",
       ""},
      {"200 refused with a text",
       {200, R"({"ok":false,"error":"CAF agotado","folio":0})"},
       true,
       "dte api: CAF agotado",
       ""},
      {"200 refused without a text", {200, R"({"ok":false})"}, true, "", ""},
      {"401",
       {401, R"({"ok":false,"error":"no"})"},
       false,
       "dte api: unauthorized (token inválido)",
       ""},
      {"503 with JSON",
       {503, json_503},
       false,
       "dte api: server arriba pero configuración incompleta (CAF/cert)",
       ""},
      {"500 with text", {500, "boom\n", 0ms, "text/plain"}, false, "dte api: HTTP 500: boom\n", ""},
      {"404",
       {404, "404 page not found", 0ms, "text/plain"},
       false,
       "dte api: HTTP 404: 404 page not found",
       ""},
      {"200 not JSON",
       {200, "<html>hola</html>", 0ms, "text/html"},
       false,
       "decoding dte response: línea 1, columna 1: valor no reconocido (se esperaba un objeto, "
       "una lista, un texto, un número, true, false o null) (body=<html>hola</html>)",
       ""},
      {"200 wrong type",
       {200, R"({"ok":true,"folio":"77"})"},
       false,
       R"(decoding dte response: se esperaba un número entero en «folio», no un texto (body={"ok":true,"folio":"77"}))",
       ""},
      {"slower than the limit", {200, R"({"ok":true})", 2500ms}, false, "", "calling dte api: "},
  };
  // One second is the smallest whole limit and lies below the 2500 ms delay of the last row; the
  // 15 second default would let that answer arrive.
  auto client = NewClient("", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.SetAnswer("/api/pos/boleta", c.answer);
    Outcome<EmitirResponse> out = client->Emitir(Never(), OneLine());
    EXPECT_EQ(out.answer.has_value(), c.has_answer);
    // A row without error texts expects success. That includes a 200 with ok false and no error
    // text: the caller must look at `ok` itself there.
    if (c.error.empty() && c.error_prefix.empty()) {
      EXPECT_FALSE(out.error) << out.error->Message();
      continue;
    }
    ASSERT_TRUE(out.error);
    if (!c.error.empty()) {
      EXPECT_EQ(out.error->Message(), c.error);
    }
    if (!c.error_prefix.empty()) {
      // rfind with position 0 tests for a prefix; the rest of the message comes from the transport
      // and is not fixed here.
      EXPECT_EQ(out.error->Message().rfind(c.error_prefix, 0), 0u) << out.error->Message();
      // The cause stays recognisable under the added prefix, so callers can tell a timeout without
      // reading the text.
      EXPECT_TRUE(out.error->Is(httpclient::ErrTimeout())) << out.error->Message();
    }
  }
}

TEST_F(DTEClientTest, DecodesTheAnswerItUses) {
  service_.SetAnswer(
      "/api/pos/boleta",
      {200, R"({"ok":true,"id":5,"folio":77,"tipo_dte":39,"total":3000,"track_id":"T1",
                "estado":"EPR","fecha_recepcion":"2026-03-02","sent":true,"archivo":"a.xml",
                "mensaje":"listo","dte_xml":"<x/>","envio_xml":"<y/>","otro":null})"});
  auto out = NewClient()->Emitir(Never(), OneLine());
  // The unknown member "otro" in the answer must not make decoding fail. Checking the error first
  // also guards the dereference below.
  ASSERT_FALSE(out.error) << out.error->Message();
  const EmitirResponse& a = *out.answer;
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.id, 5);
  EXPECT_EQ(a.folio, 77);
  EXPECT_EQ(a.tipo_dte, 39);
  EXPECT_EQ(a.total, 3000);
  EXPECT_EQ(a.track_id, "T1");
  EXPECT_EQ(a.estado, "EPR");
  EXPECT_EQ(a.fecha_recepcion, "2026-03-02");
  EXPECT_TRUE(a.sent);
  EXPECT_EQ(a.archivo, "a.xml");
  EXPECT_EQ(a.mensaje, "listo");
  EXPECT_EQ(a.dte_xml, "<x/>");
  EXPECT_EQ(a.envio_xml, "<y/>");
}

TEST_F(DTEClientTest, ResendAndPingFollowTheirOwnRules) {
  auto client = NewClient();
  // Resend: the same rule as an emission.
  service_.SetAnswer("/api/pos/reenviar", {200, R"({"ok":false,"error":"sin documentos"})"});
  // The first list holds ids and the second folios. An empty list is left out of the body, as the
  // two exact bodies checked here show.
  auto resend = client->Reenviar(Never(), ReenviarRequest{{}, {120, 121}});
  ASSERT_TRUE(resend.answer);
  ASSERT_TRUE(resend.error);
  EXPECT_EQ(resend.error->Message(), "dte api: sin documentos");
  auto sent = service_.RequestsTo("/api/pos/reenviar");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"folios":[120,121]})");

  service_.SetAnswer("/api/pos/reenviar", {200, R"({"ok":true,"enviadas":2,"track_id":"R9"})"});
  resend = client->Reenviar(Never(), ReenviarRequest{{4}, {}});
  ASSERT_FALSE(resend.error) << resend.error->Message();
  EXPECT_EQ(resend.answer->enviadas, 2);
  EXPECT_EQ(resend.answer->track_id, "R9");
  EXPECT_EQ(service_.RequestsTo("/api/pos/reenviar").back().body, R"({"ids":[4]})");

  // Ping does not look at `ok`, but the status rules hold.
  service_.SetAnswer("/api/pos/ping", {200, R"({"ok":false,"ready":false,"error":"sin CAF"})"});
  // A ping that is answered counts as a success even when the service is not ready, so readiness
  // and its reason are read from the fields.
  auto ping = client->Ping(Never());
  ASSERT_TRUE(ping) << ping.error().Message();
  EXPECT_FALSE(ping->ready);
  EXPECT_EQ(ping->error, "sin CAF");
  service_.SetAnswer("/api/pos/ping", {503, "{}"});
  // The 503 becomes an error before the body matters: "{}" gives the same text as a 503 on an
  // emission.
  ping = client->Ping(Never());
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().Message(),
            "dte api: server arriba pero configuración incompleta (CAF/cert)");
}

TEST_F(DTEClientTest, HeadersFollowBodyAndToken) {
  auto with_token = NewClient("s3cret-token");
  auto without = NewClient();
  // The order matters: the client with the token calls first both times, so index 0 of each
  // recorded list is its request and index 1 the other's.
  ASSERT_TRUE(with_token->Ping(Never()));
  ASSERT_TRUE(without->Ping(Never()));
  ASSERT_FALSE(with_token->Emitir(Never(), OneLine()).error);
  ASSERT_FALSE(without->Emitir(Never(), OneLine()).error);

  auto pings = service_.RequestsTo("/api/pos/ping");
  auto posts = service_.Emissions();
  ASSERT_EQ(pings.size(), 2u);
  ASSERT_EQ(posts.size(), 2u);
  for (const auto& r : pings) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_FALSE(r.HasHeader("Content-Type"));
    EXPECT_EQ(r.Header("Accept"), "application/json");
    EXPECT_TRUE(r.body.empty());
  }
  for (const auto& r : posts) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Accept"), "application/json");
  }
  EXPECT_EQ(pings[0].Header("X-API-Token"), "s3cret-token");
  EXPECT_EQ(posts[0].Header("X-API-Token"), "s3cret-token");
  // Without a token the header must be missing altogether, not sent empty.
  EXPECT_FALSE(pings[1].HasHeader("X-API-Token"));
  EXPECT_FALSE(posts[1].HasHeader("X-API-Token"));
}

TEST_F(DTEClientTest, AWrongTokenIsRefusedByTheService) {
  // A second service that demands a token, as the fixture's own was started without one.
  FakeDTEService guarded("right");
  ASSERT_TRUE(guarded.Start());
  auto out = Client::New(Settings(guarded.BaseURL(), "wrong"))->Emitir(Never(), OneLine());
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->Message(), "dte api: unauthorized (token inválido)");
  EXPECT_FALSE(Client::New(Settings(guarded.BaseURL(), "right"))->Emitir(Never(), OneLine()).error);
}

TEST_F(DTEClientTest, AnswerBodiesAreCappedAndQuotedShort) {
  auto client = NewClient();
  // Over the cap: the exchange fails while reading, whatever the status.
  service_.SetAnswer("/api/pos/boleta", {200, std::string(kMaxAnswerBytes + 1, ' ')});
  // One byte over the cap is enough to fail. The status is 200 and the blanks would not decode
  // either, so the prefix proves that reading stopped first.
  auto big = client->Emitir(Never(), OneLine());
  ASSERT_TRUE(big.error);
  EXPECT_EQ(big.error->Message().rfind("reading dte response: ", 0), 0u) << big.error->Message();
  EXPECT_TRUE(big.error->Is(httpclient::ErrBodyTooLarge()));

  // A long body is quoted up to the limit, never splitting a character ("é" is two bytes).
  std::string body = "x";
  // The leading "x" makes each "é" start at an odd offset, so an even byte limit falls inside a
  // character.
  for (int i = 0; i < 1500; ++i) body += "é";
  service_.SetAnswer("/api/pos/boleta", {500, body, 0ms, "text/plain"});
  auto err = client->Emitir(Never(), OneLine());
  ASSERT_TRUE(err.error);
  // The half character is dropped whole, which leaves the quote one byte short of the limit.
  const std::string want = "dte api: HTTP 500: " + body.substr(0, kMaxQuotedBody - 1);
  EXPECT_EQ(err.error->Message(), want);

  service_.SetAnswer("/api/pos/boleta", {200, "<" + std::string(5000, 'a'), 0ms, "text/html"});
  err = client->Emitir(Never(), OneLine());
  ASSERT_TRUE(err.error);
  // Here the characters are single bytes, so the quote fills the limit exactly: one "<" and
  // kMaxQuotedBody - 1 letters.
  EXPECT_EQ(err.error->Message(),
            "decoding dte response: línea 1, columna 1: valor no reconocido (se esperaba un "
            "objeto, una lista, un texto, un número, true, false o null) (body=<" +
                std::string(kMaxQuotedBody - 1, 'a') + ")");
}

TEST_F(DTEClientTest, BadAddressesAndDeadServicesFailByStep) {
  // New accepts the address without checking its scheme; the refusal comes when a request is
  // built, before anything is sent.
  auto ftp = Client::New(Settings("ftp://127.0.0.1:21"));
  auto out = ftp->Emitir(Never(), OneLine());
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->Message().rfind("building dte request: ", 0), 0u) << out.error->Message();

  // Copied before the stop, so the client and the expected message both use the address where the
  // service had been listening.
  const std::string url = service_.BaseURL();
  service_.Stop();
  out = Client::New(Settings(url))->Emitir(Never(), OneLine());
  ASSERT_TRUE(out.error);
  EXPECT_FALSE(out.answer);
  // A failed connection names the method and full address, which tells an operator which service
  // was unreachable.
  EXPECT_EQ(out.error->Message().rfind("calling dte api: POST " + url + "/api/pos/boleta: ", 0), 0u)
      << out.error->Message();
}

TEST_F(DTEClientTest, DebugLogsBodiesOnlyForTheExactSwitchAndNeverTheToken) {
  const std::string token = "tok-9f8e7d";
  auto client = NewClient(token);
  // A service that echoes the token back must not bring it into the log or an error text.
  service_.SetAnswer("/api/pos/boleta",
                     {200, R"({"ok":false,"error":"token tok-9f8e7d vencido"})"});

  // The client already exists when the variable changes, so the switch has to be read at call time
  // and not in New. Only "1" turns it on; "true" does not.
  setenv("DTE_DEBUG", "true", 1);
  {
    // The inner scope ends this capture before the second begins, keeping the two runs apart.
    log::Capture cap;
    ASSERT_TRUE(client->Emitir(Never(), OneLine()).error);
    EXPECT_EQ(cap.Text(), "");
  }

  setenv("DTE_DEBUG", "1", 1);
  log::Capture cap;
  auto out = client->Emitir(Never(), OneLine());
  ASSERT_TRUE(out.error);
  // The token is masked in the returned error as well as in the log, since callers may show or
  // store that text.
  EXPECT_EQ(out.error->Message(), "dte api: token *** vencido");
  ASSERT_TRUE(client->Ping(Never()));
  const std::string logged = cap.Text();
  EXPECT_NE(logged.find("[dte-client] POST /api/pos/boleta body=" + Encode(OneLine())),
            std::string::npos)
      << logged;
  EXPECT_NE(
      logged.find(
          R"([dte-client] response status=200 body={"ok":false,"error":"token *** vencido"})"),
      std::string::npos)
      << logged;
  // The ping sends no body, so only its answer is logged.
  EXPECT_EQ(logged.find("[dte-client] GET"), std::string::npos) << logged;
  EXPECT_NE(logged.find("[dte-client] response status=200 body={\"ok\":true,\"ready\":true"),
            std::string::npos)
      << logged;
  // Covers the whole log at once, including the request lines, so a token leaking through any
  // logged part would fail here.
  EXPECT_EQ(logged.find(token), std::string::npos) << logged;
}

}  // namespace
}  // namespace pos::dte
