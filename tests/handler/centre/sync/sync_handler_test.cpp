// The "/sync" route in process: the answer table in its order (method, switch, key, body,
// receiver), the 2 MiB window, the terminal check, and the refused keys' log kept to one line
// a minute per peer.
#include <gtest/gtest.h>

#include <mutex>

#include "base/json.h"
#include "base/log.h"
#include "handler/centre/sync/sync_handler.h"

namespace pos::handler {
namespace {

// An array rather than a pointer, so sizeof counts the 17 characters plus the terminating NUL. The
// case with a shorter key takes sizeof - 2 = 16 characters from it.
constexpr char kKey[] = "clave-central-9f2";

// Stands in for the code that stores sales. Envelopes are recorded even when an error is returned,
// so `seen` shows what the handler let through, not what was accepted.
class RecordingReceiver final : public sync::EnvelopeReceiver {
 public:
  // A non-empty `error` makes the call fail, and the flags choose the cause wrapped in it, with
  // try_later checked before taken. Without an error, event id "dup" gives an empty sale id and
  // duplicate = true, and other ids give "sale-1".
  Result<sync::ReceiveResult> Receive(const domain::SyncEnvelope& env) override {
    std::lock_guard lock(mu_);
    seen.push_back(env);
    if (!error.empty()) {
      if (try_later) return Fail(Error(error, sync::ErrTryLater()));
      if (taken) return Fail(Error(error, sync::ErrEventTaken()));
      return Fail(error);
    }
    return sync::ReceiveResult{env.event_id == "dup" ? "" : "sale-1", env.event_id == "dup"};
  }
  // Guards `seen` during Receive. Tests read the list without the lock, after Serve has returned.
  std::mutex mu_;
  std::vector<domain::SyncEnvelope> seen;
  std::string error;
  // Has no effect while `error` is empty; the same holds for `taken`.
  bool try_later = false;
  bool taken = false;
};

// Terminal "t-1" matches the default header in Post(), so the envelope is accepted unless a test
// changes one of the two.
const std::string kEnvelope =
    R"({"event_id":"ev-1","event_type":"sale_completed","sale":{"id":"sale-1","total":1000},)"
    R"("company_id":"co","branch_id":"br","branch_name":"Centro","terminal_id":"t-1",)"
    R"("terminal_name":"Caja 1","local_code":"L1","created_at":"2026-12-16T10:00:00-03:00"})";

class SyncHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_.cloud.enabled = true;
    cfg_.cloud.api_key = kKey;
    receiver_ = std::make_shared<RecordingReceiver>();
    // The handler gets a function, not a fixed configuration. Each call copies cfg_ as it is then,
    // so a test can change cfg_ between requests without rebuilding the handler.
    handler_ = std::make_unique<SyncHandler>(
        [this] { return std::make_shared<const config::Config>(cfg_); }, receiver_);
    ASSERT_TRUE(handler_->RegisterRoutes(mux_));
  }

  // The defaults form an acceptable request, and a test spoils one part at a time. An empty key or
  // terminal is sent as a header with an empty value, not left out.
  server::Response Post(const std::string& body, const std::string& key = kKey,
                        const std::string& terminal = "t-1",
                        const std::string& peer = "10.0.0.7:50123") {
    server::Request r = server::NewRequest("POST", "/sync");
    r.headers.emplace("Content-Type", "application/json");
    r.headers.emplace("X-API-Key", key);
    r.headers.emplace("X-Terminal-ID", terminal);
    r.remote_addr = peer;
    r.body = body;
    return mux_.Serve(std::move(r));
  }

  // Checks the shape shared by the answers before parsing. On a parse failure it returns a null
  // value, so the test reports the failure instead of dereferencing an empty result.
  static json::Value Body(const server::Response& w) {
    EXPECT_EQ(w.Header("Content-Type"), "application/json");
    EXPECT_TRUE(w.body.ends_with("\n"));
    auto v = json::Parse(w.body);
    EXPECT_TRUE(v) << w.body;
    return v.value_or(json::Value());
  }

  config::Config cfg_;
  std::shared_ptr<RecordingReceiver> receiver_;
  std::unique_ptr<SyncHandler> handler_;
  // Declared last and so destroyed first: the routes go before the handler, and the handler before
  // the cfg_ its callback reads.
  server::Router mux_;
};

TEST_F(SyncHandlerTest, RefusalsComeInTheirOrderBeforeTheReceiverRuns) {
  struct Case {
    std::string name;
    std::function<server::Response()> send;
    int status;
    // Only the start of the message, because a parser detail may follow "payload inválido: ".
    std::string error;
  };
  // Builds a sender that changes cfg_ for one request and puts it back before returning. The
  // change has to happen inside the returned function, since the cases are sent later, in the
  // loop.
  auto with_config = [this](auto change, auto send) {
    return [this, change, send] {
      config::Config saved = cfg_;
      change(cfg_);
      server::Response w = send();
      cfg_ = saved;
      return w;
    };
  };
  auto get = [this] { return mux_.Serve(server::NewRequest("GET", "/sync")); };
  // Several cases break two rules at once to pin which answer wins. GET while switched off gives
  // 405, not 404, and GET also carries no key yet is not a 401. A blank server key must not match
  // a blank header, so that pair is still 401.
  const std::vector<Case> cases = {
      {"GET", get, 405, "método no permitido"},
      {"GET while switched off", with_config([](auto& c) { c.cloud.enabled = false; }, get), 405,
       "método no permitido"},
      {"switched off, right key",
       with_config([](auto& c) { c.cloud.enabled = false; }, [this] { return Post(kEnvelope); }),
       404, "sincronización no habilitada"},
      {"blank server key, blank header",
       with_config([](auto& c) { c.cloud.api_key = ""; }, [this] { return Post(kEnvelope, ""); }),
       401, "no autorizado"},
      {"no key", [this] { return Post(kEnvelope, ""); }, 401, "no autorizado"},
      {"one character off",
       [this] { return Post(kEnvelope, std::string(kKey).replace(3, 1, "X")); }, 401,
       "no autorizado"},
      {"one character longer", [this] { return Post(kEnvelope, std::string(kKey) + "3"); }, 401,
       "no autorizado"},
      {"one character shorter",
       [this] { return Post(kEnvelope, std::string(kKey, sizeof(kKey) - 2)); }, 401,
       "no autorizado"},
      {"not JSON", [this] { return Post("event_id=ev-1"); }, 400, "payload inválido: "},
      {"empty body", [this] { return Post(""); }, 400, "payload inválido: "},
      {"a list", [this] { return Post("[1,2]"); }, 400, "payload inválido: "},
      {"a field of the wrong type", [this] { return Post(R"({"event_id": 7})"); }, 400,
       "payload inválido: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server::Response w = c.send();
    EXPECT_EQ(w.status, c.status);
    if (c.status == 405) {
      EXPECT_EQ(w.Header("Allow"), "POST");
    }
    json::Value body = Body(w);
    EXPECT_EQ(body["ok"], false);
    EXPECT_TRUE(body["error"].get<std::string>().starts_with(c.error)) << w.body;
  }
  // Checked after the whole table: not one of the refused requests was delivered.
  EXPECT_TRUE(receiver_->seen.empty());
}

TEST_F(SyncHandlerTest, TheBodyIsOneEnvelopeWithinTwoMebibytes) {
  // A note that makes the whole envelope just fit, and one byte more that does not.
  auto envelope_of_size = [](size_t size) {
    std::string head = R"({"event_id":"ev-big","sale":{"id":"s","notes":")";
    std::string tail = R"("}})";
    // Pads the note so the text has exactly `size` bytes. Head and tail take 47 + 3, so size 1000
    // gets 950 fillers. A size below 50 would wrap around in the unsigned subtraction.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  // Exactly at the limit must be accepted. The envelope names no terminal, so the terminal check
  // does not interfere.
  std::string fits = envelope_of_size(kSyncEnvelopeLimit);
  server::Response ok = Post(fits);
  EXPECT_EQ(ok.status, 200) << ok.body.substr(0, 200);
  ASSERT_EQ(receiver_->seen.size(), 1u);
  EXPECT_EQ(receiver_->seen[0].event_id, "ev-big");
  // A till sends one document: text behind it is refused, within the window or past it.
  for (const std::string& body :
       {envelope_of_size(1000) + " trailing text", envelope_of_size(1000) + "{}", fits + " x"}) {
    // In the third body the envelope alone fills the window and the extra text lies beyond it.
    // Reading just the first 2 MiB would see a complete document, so the handler has to notice
    // that more follows.
    server::Response w = Post(body);
    EXPECT_EQ(w.status, 400);
    EXPECT_TRUE(Body(w)["error"].get<std::string>().starts_with("payload inválido: "));
  }
  // Trailing whitespace is not a second document and is accepted, which makes this the second
  // delivery; the three refused bodies added none.
  EXPECT_EQ(Post(envelope_of_size(1000) + " \n").status, 200);
  EXPECT_EQ(receiver_->seen.size(), 2u);

  server::Response big = Post(envelope_of_size(kSyncEnvelopeLimit + 1));
  EXPECT_EQ(big.status, 400);
  std::string error = Body(big)["error"].get<std::string>();
  EXPECT_TRUE(error.starts_with("payload inválido: ")) << error.substr(0, 300);
  EXPECT_EQ(error.find("xxxx"), std::string::npos) << "no echo of the body";
  EXPECT_EQ(receiver_->seen.size(), 2u);
}

TEST_F(SyncHandlerTest, AStoredSaleAndADuplicateAreBothOk) {
  server::Response w = Post(kEnvelope);
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_EQ(w.body, "{\"ok\":true,\"sale_id\":\"sale-1\",\"duplicate\":false}\n");
  ASSERT_EQ(receiver_->seen.size(), 1u);
  const auto& env = receiver_->seen[0];
  EXPECT_EQ(env.event_type, "sale_completed");
  // The sale reaches the receiver as JSON text, not as parsed fields.
  EXPECT_EQ(env.sale, R"({"id":"sale-1","total":1000})");
  EXPECT_EQ(env.terminal_name, "Caja 1");
  EXPECT_EQ(FormatRFC3339(env.created_at), "2026-12-16T10:00:00-03:00");

  std::string dup = kEnvelope;
  // The first "ev-1" in the text is the event_id value, so only the id changes.
  dup.replace(dup.find("ev-1"), 4, "dup");
  w = Post(dup);
  // A duplicate still answers ok, so a till that resends an event is not told that it failed.
  EXPECT_EQ(w.body, "{\"ok\":true,\"sale_id\":\"\",\"duplicate\":true}\n");
}

TEST_F(SyncHandlerTest, RefusalsAre422Or409AndStorageFailuresAskTheTillToComeBack) {
  // Must exist before the first request, because the log is inspected for lines those requests
  // write.
  log::Capture logs;
  server::Response other = Post(kEnvelope, kKey, "t-2");
  EXPECT_EQ(other.status, 422);
  EXPECT_EQ(Body(other)["error"], "terminal_id no coincide con X-Terminal-ID");
  EXPECT_TRUE(receiver_->seen.empty());
  EXPECT_TRUE(logs.Contains(
      "[sync] error recibiendo evento \"ev-1\": terminal_id no coincide con X-Terminal-ID"));

  // Naming a terminal asks for the header that names it too.
  server::Response headless = Post(kEnvelope, kKey, "");
  EXPECT_EQ(headless.status, 422);
  EXPECT_EQ(Body(headless)["error"], "X-Terminal-ID requerido");
  EXPECT_TRUE(receiver_->seen.empty());

  // An envelope that names no terminal goes on to the receiver, which refuses a sale in it.
  std::string anonymous = kEnvelope;
  // Replaces the five characters of "t-1" with its quotes by an empty string. With no terminal in
  // the envelope, the differing header t-2 is not held against it.
  anonymous.replace(anonymous.find("\"t-1\""), 5, "\"\"");
  EXPECT_EQ(Post(anonymous, kKey, "t-2").status, 200);

  // The receiver logs its own refusals.
  receiver_->error = "venta rechazada: terminal_id vacío";
  server::Response failed = Post(kEnvelope);
  EXPECT_EQ(failed.status, 422);
  EXPECT_EQ(Body(failed)["error"], receiver_->error);
  EXPECT_EQ(failed.Header("Retry-After"), "");

  // Another till's event id is a conflict, never delivered.
  receiver_->error = "evento repetido: el evento \"ev-1\" ya lo envió otra caja";
  receiver_->taken = true;
  server::Response taken = Post(kEnvelope);
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(Body(taken)["ok"], false);
  EXPECT_EQ(Body(taken)["error"], receiver_->error);
  receiver_->taken = false;

  // A database that is busy now may take the sale later: never a refusal.
  receiver_->error = "iniciando transacción: database is locked";
  receiver_->try_later = true;
  // Repeated so the log check below can show that three failures of the same event write a single
  // line.
  for (int i = 0; i < 3; ++i) {
    server::Response busy = Post(kEnvelope);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.Header("Retry-After"), "30");
    EXPECT_EQ(Body(busy)["error"], receiver_->error);
  }
  const std::string line =
      "[sync] no se pudo guardar el evento \"ev-1\", la caja reintentará: iniciando transacción: "
      "database is locked";
  const std::string text = logs.Text();
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // Searches again from one past the first match; finding nothing proves the line occurs once.
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
}

TEST_F(SyncHandlerTest, RefusedKeysAreLoggedOnceAMinutePerPeer) {
  log::Capture logs;
  for (int i = 0; i < 5; ++i) {
    // The port changes on each try while the host stays the same, so five refusals must share one
    // log line: a peer is the host without its port.
    EXPECT_EQ(Post(kEnvelope, "wrong", "t-1", "10.0.0.7:" + std::to_string(40000 + i)).status, 401);
  }
  EXPECT_EQ(Post(kEnvelope, "wrong", "t-1", "10.0.0.8:40000").status, 401);
  const std::string text = logs.Text();
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    // Moves one character past each match. The needles end in a newline, so a line that went on
    // with a port would not be counted.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("[sync] clave API rechazada desde 10.0.0.7\n"), 1u) << text;
  EXPECT_EQ(count("[sync] clave API rechazada desde 10.0.0.8\n"), 1u) << text;
  EXPECT_EQ(text.find("wrong"), std::string::npos) << "the offered key stays out of the log";
}

}  // namespace
}  // namespace pos::handler
