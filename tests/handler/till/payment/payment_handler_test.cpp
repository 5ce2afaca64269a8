/*
 * Checks the JSON that the health and cancel routes answer, the progress dialog's markup and the
 * texts its script must contain. Requests go straight into a router built by the fixture's Routes,
 * with no HTTP server in front; what does cross the loopback is the traffic between the real
 * client and the fake bridge. A terminal that fails is still answered with status 200 and
 * "ok":false, so the bodies carry the verdict and are compared whole. Where the bridge takes part,
 * SetAnswer has to come before the request that meets it.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "fakes/refusing_port.h"
#include "handler/common/view/view.h"
#include "payment_fixture.h"

namespace pos::handler::testing {
namespace {

using namespace std::chrono_literals;
using fakes::FakeBridge;

// The target is passed raw, query and percent-encoding included, so a case such as "%20cash%20"
// also covers the route's decoding and trimming.
server::Response Get(server::Router& router, std::string_view target) {
  return router.Serve(server::NewRequest("GET", target));
}

// The answer is settled in steps. A blank method is an error with no terminal; a code tied to no
// terminal, cash or unknown, is fine as it stands; otherwise the method's terminal must be in the
// registry. So mp_qr with just "mpago" registered is refused, because "mpago_qr" is a kind of its
// own. The kinds used here have no health check, so being registered is enough for "ok":true.
TEST_F(PaymentFixture, HealthWithoutTheBridge) {
  struct Case {
    std::string target;
    // Whether "mpago" and "mpago_qr" are put in the registry for the case.
    bool point, qr;
    std::string body;
  };
  const Case cases[] = {
      {"/pos/payment/health", false, false,
       R"({"ok":false,"terminal":"","error":"Medio de pago no especificado"})"},
      {"/pos/payment/health?method=%20%20", false, false,
       R"({"ok":false,"terminal":"","error":"Medio de pago no especificado"})"},
      {"/pos/payment/health?method=cash", false, false, R"({"ok":true,"terminal":""})"},
      {"/pos/payment/health?method=%20cash%20", false, false, R"({"ok":true,"terminal":""})"},
      {"/pos/payment/health?method=no-such-code", false, false, R"({"ok":true,"terminal":""})"},
      {"/pos/payment/health?method=mp_point", true, false, R"({"ok":true,"terminal":"mpago"})"},
      {"/pos/payment/health?method=mp_point", false, true,
       R"({"ok":false,"terminal":"mpago","error":"La integración con Mercado Pago está deshabilitada o incompleta en setup.json."})"},
      {"/pos/payment/health?method=mp_qr", false, true, R"({"ok":true,"terminal":"mpago_qr"})"},
      {"/pos/payment/health?method=mp_qr", true, false,
       R"({"ok":false,"terminal":"mpago_qr","error":"La integración con Mercado Pago QR está deshabilitada o incompleta en setup.json."})"},
      {"/pos/payment/health?method=tbk_card", true, true,
       R"({"ok":false,"terminal":"transbank","error":"La integración con Transbank está deshabilitada en setup.json."})"},
      {"/pos/payment/health?method=pinpad_x", true, true,
       R"({"ok":false,"terminal":"pinpad","error":"Terminal 'pinpad' no soportado."})"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> kinds;
    if (c.point) kinds.push_back("mpago");
    if (c.qr) kinds.push_back("mpago_qr");
    PaymentTerminalDeps deps = WithKinds(kinds);
    // Routes replaces the fixture's handler and router on each call, so the reference it returns
    // is good until the next call; the response is kept, not the router.
    auto res = Get(Routes(deps), c.target);
    EXPECT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(res.Header("Content-Type"), "application/json");
    // Comparing the whole body also pins the key order, the closing newline and the absence of an
    // "error" key on success.
    EXPECT_EQ(res.body, c.body + "\n") << c.target;
  }
}

// A 200 from the bridge is ready when both port_open and polling are true. With the port closed
// the bridge's own error text wins over the fixed one, and a missing port_open counts as closed,
// as in {"status":"degraded"}. Other statuses are reported as a service that does not respond: a
// JSON body is spelled as status, error, code in parentheses and details, so the missing code and
// details leave "503 sin pinpad ():", while a plain body is quoted after "HTTP 503:".
TEST_F(PaymentFixture, HealthAsksTheBridge) {
  struct Case {
    std::string name;
    FakeBridge::Answer answer;
    std::string body;  // empty: checked by prefix below
  };
  // Stops right after "error": so that a case adds the quoted text and the closing brace.
  const std::string prefix = R"({"ok":false,"terminal":"transbank","error":)";
  const Case cases[] = {
      {"ready",
       {200, R"({"status":"ok","port_open":true,"polling":true})"},
       R"({"ok":true,"terminal":"transbank"})"},
      {"not polling",
       {200, R"({"status":"ok","port_open":true,"polling":false})"},
       prefix + R"("El terminal Transbank no está respondiendo (polling inactivo)."})"},
      {"port closed with the bridge's reason",
       {200, R"({"status":"degraded","port_open":false,"polling":true,"error":"COM3 ocupado"})"},
       prefix + R"("COM3 ocupado"})"},
      {"port closed",
       {200, R"({"status":"degraded"})"},
       prefix + R"("El terminal Transbank no está conectado al puerto serial."})"},
      {"503 with the bridge's view",
       {503, R"({"status":"down","port_open":false,"polling":false,"error":"sin pinpad"})"},
       prefix + R"("El servicio Transbank no responde: transbank-svc: 503 sin pinpad ():"})"},
      {"503 plain",
       {503, "mantenimiento"},
       prefix + R"("El servicio Transbank no responde: transbank-svc: HTTP 503: mantenimiento"})"},
      {"undecodable",
       {200, "<html>"},
       prefix +
           R"("El servicio Transbank no responde: la respuesta del servicio Transbank no se pudo leer"})"},
  };
  for (const auto& c : cases) {
    bridge_.SetAnswer("GET", "/health", c.answer);
    auto res = Get(Routes(WithBridge()), "/pos/payment/health?method=tbk_card");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, c.body + "\n") << c.name;
  }
}

// The bridge would answer after 3 s and the deadline is 200 ms. The 2 s bound lies between the
// two, so the test passes when the deadline ends the wait and fails if the route sits out the
// answer. The margin above 200 ms leaves room for a busy machine.
TEST_F(PaymentFixture, HealthOfASlowOrAbsentBridge) {
  bridge_.SetAnswer("GET", "/health", {200, R"({"port_open":true,"polling":true})", 3s});
  PaymentTerminalDeps deps = WithBridge();
  deps.device_deadline = 200ms;
  const auto start = std::chrono::steady_clock::now();
  auto slow = Get(Routes(deps), "/pos/payment/health?method=tbk_card");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(
      slow.body,
      R"({"ok":false,"terminal":"transbank","error":"El servicio Transbank no responde: el terminal no respondió en 200 ms"})"
      "\n");

  config::TBKConfig down;
  down.enabled = true;
  // Must stay alive until the request below is over: while it holds the port, no other process can
  // start listening there and answer.
  const fakes::RefusingPort refusing;  // a port nothing listens on, held
  down.base_url = refusing.BaseURL();
  // The broker is null: the health check gets its answer through the client alone.
  PaymentTerminalDeps absent = WithClient(tbk::Client::New(down), nullptr);
  auto res = Get(Routes(absent), "/pos/payment/health?method=tbk_card");
  EXPECT_EQ(
      res.body,
      R"({"ok":false,"terminal":"transbank","error":"El servicio Transbank no responde: no se pudo conectar con el servicio Transbank"})"
      "\n");
}

// The Transbank terminal is registered here, so an empty request list shows that the method's lack
// of a terminal kept the bridge out of it.
TEST_F(PaymentFixture, HealthOfACashMethodCallsNoDevice) {
  Get(Routes(WithBridge()), "/pos/payment/health?method=cash");
  EXPECT_TRUE(bridge_.RequestsTo("/health").empty());
}

// Covers no terminal at all, a bridge that accepts and a bridge that refuses. All three answer
// status 200, so the page has to read "ok" to tell them apart.
TEST_F(PaymentFixture, Cancel) {
  auto without =
      Routes(PaymentTerminalDeps{}).Serve(server::NewRequest("POST", "/pos/payment/cancel"));
  EXPECT_EQ(without.status, 200);
  EXPECT_EQ(without.body, "{\"ok\":false,\"error\":\"Transbank no está configurado\"}\n");

  bridge_.SetAnswer("POST", "/set-normal-mode", {200, R"({"ok":true})"});
  auto ok = Routes(WithBridge()).Serve(server::NewRequest("POST", "/pos/payment/cancel"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"ok\":true}\n");
  // Read before the third request, so the count of one belongs to the accepted cancel.
  auto seen = bridge_.RequestsTo("/set-normal-mode");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");

  // Error, code and details all present show the full form of the message: "409 sin venta (IDLE):
  // nada que cancelar".
  bridge_.SetAnswer("POST", "/set-normal-mode",
                    {409, R"({"error":"sin venta","code":"IDLE","details":"nada que cancelar"})"});
  auto refused = Routes(WithBridge()).Serve(server::NewRequest("POST", "/pos/payment/cancel"));
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(
      refused.body,
      "{\"ok\":false,\"error\":\"transbank-svc: 409 sin venta (IDLE): nada que cancelar\"}\n");
}

// A file of the static folder the pages load, as shipped.
std::string StaticFile(const std::string& name) {
  // Falls back to the working directory when the variable is unset, so the tests then have to run
  // from the source root.
  const char* src = std::getenv("POS_SOURCE_DIR");
  auto text = files::Read(std::string(src ? src : ".") + "/web/static/" + name);
  EXPECT_TRUE(text) << name;
  // A missing file has already failed the expectation above; the empty string lets the caller go
  // on without reading a failed result.
  return text ? *text : std::string();
}

// The dialog is served even with no terminal configured. The parts are looked for one by one, so
// their order in the markup is free.
TEST_F(PaymentFixture, ProgressDialog) {
  auto res = Get(Routes(PaymentTerminalDeps{}), "/pos/payment/progress");
  EXPECT_EQ(res.status, 200);
  for (const char* part :
       {"id=\"pp-title\"", "Procesando pago…", "id=\"pp-subtitle\"",
        "Validando comunicación con el terminal…", "id=\"pp-spinner\"", "id=\"pp-steps\"",
        "id=\"pp-error\"", "id=\"pp-cancel\"", ">Cancelar<", "id=\"pp-close\"", ">Cerrar<"}) {
    EXPECT_NE(res.body.find(part), std::string::npos) << part;
  }
  // Its steps scroll within the dialog; the style comes with the page's screens stylesheet.
  EXPECT_NE(StaticFile("css/screens.css").find("max-height: 240px"), std::string::npos);
}

TEST(PaymentTemplates, StartEscapedAndTheScriptIsShipped) {
  for (const auto& t : view::EmbeddedTemplates()) {
    if (t.name == "partials/payment_progress.html") {
      // The marker has to be the very first bytes of the template; a blank line or a comment
      // before it fails the test.
      EXPECT_TRUE(t.text.starts_with("{{%AUTOESCAPE context=\"HTML\"}}")) << t.name;
    }
  }
  // The selling page loads the progress script from the static folder.
  auto page = view::Templates().Render("pos.html", view::Model::object());
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_NE(page->find("<script src=\"/static/js/payment_progress.js\"></script>"),
            std::string::npos);
  // The script is searched as text, not run. It pins the event name and the routes the script
  // calls, so renaming a route such as /pos/payment/cancel means changing the script and this list
  // as well.
  const std::string script_text = StaticFile("js/payment_progress.js");
  const std::string* script = &script_text;
  for (const char* part :
       {"pos:start-payment", "/pos/payment/events", "/pos/payment/health?method=",
        "/pos/quickpay?method=", "/pos/payment/cancel", "Pago cancelado por el operador."}) {
    EXPECT_NE(script->find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace pos::handler::testing
