// The till's push against a central server faked on 127.0.0.1, over a real outbox: the loop's
// timing, the batches, the envelope and headers, which answers count as delivered, the failure
// texts, and a refused event that is set aside instead of holding back the sales behind it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "base/log.h"
#include "fakes/fake_http_server.h"
#include "platform/httpclient/failure_words.h"
#include "platform/httpclient/httpclient.h"
#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "repository/sqlite/tx_fixture.h"
#include "sync/cloud_syncer.h"

namespace pos::sync {
namespace {

using namespace std::chrono_literals;
using sqlite::txtest::At;
using sqlite::txtest::MakeEvent;

// A central server that answers every push with `status` and the body given (`{"ok":true}` by
// default).
class FakeCentral {
 public:
  // The route is added before the server starts, so the first request already finds it. The
  // handler runs on the server's side while the test changes the answer, hence the atomic status
  // and the lock around the body.
  FakeCentral() {
    http_.Post("/sync", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status.load();
      std::lock_guard lock(mu_);
      res.set_content(body_, "application/json");
    });
    started_ = http_.Start();
  }
  // Status and body change in two steps, so a request landing between them could pair the new
  // status with the old body. Call it between batches, when no push is under way.
  void Answer(int with_status, std::string body) {
    status = with_status;
    std::lock_guard lock(mu_);
    body_ = std::move(body);
  }
  bool Started() const { return started_; }
  std::string URL() const { return http_.BaseURL(); }
  std::vector<fakes::SeenRequest> Pushes() const { return http_.RequestsTo("/sync"); }
  std::vector<std::string> EventIds() const {
    std::vector<std::string> ids;
    for (const auto& r : Pushes()) {
      auto v = json::Parse(r.body);
      // A body that does not parse still yields an entry, "?", so the list keeps one item per push
      // and its positions match those of Pushes().
      ids.push_back(v ? (*v)["event_id"].get<std::string>() : "?");
    }
    return ids;
  }
  std::atomic<int> status{200};

 private:
  fakes::FakeHttpServer http_;
  bool started_ = false;
  std::mutex mu_;
  std::string body_ = R"({"ok":true})";
};

class CloudSyncerTest : public sqlite::txtest::TxRepoTest {
 protected:
  // The base fixture is set up first because both repositories are built on its tx_db_. No
  // endpoint is set here, so a test has to give one, mostly through PointAt, before anything can
  // be sent.
  void SetUp() override {
    TxRepoTest::SetUp();
    outbox_ = std::make_shared<sqlite::OutboxRepository>(tx_db_);
    sales_ = std::make_shared<sqlite::SaleRepository>(tx_db_);
    config::Config c;
    c.cloud.enabled = true;
    c.cloud.api_key = "clave-central";
    c.cloud.sync_interval_seconds = 30;
    c.company.id = "co-1";
    c.company.local_code = "L07";
    c.branch.id = "br-1";
    c.branch.name = "Centro";
    c.terminal.id = "t-1";
    c.terminal.name = "Caja 1";
    c.dte.tipo_dte = 39;
    SetConfig(c);
  }

  // Replaces the whole object instead of editing it: a loop on another thread that already holds
  // the old pointer keeps reading one consistent set of settings. The lock covers the exchange of
  // the pointer.
  void SetConfig(const config::Config& c) {
    std::lock_guard lock(mu_);
    cfg_ = std::make_shared<const config::Config>(c);
  }
  config::Config Config() {
    std::lock_guard lock(mu_);
    return *cfg_;
  }
  void PointAt(const std::string& endpoint) {
    auto c = Config();
    c.cloud.endpoint = endpoint;
    SetConfig(c);
  }

  // Without a queue the syncer works on the fixture's real outbox, and an interval of 0 leaves the
  // one from the settings in force. The syncer reads its settings through this fixture, so it must
  // not outlive it.
  CloudSyncer MakeSyncer(std::shared_ptr<PushQueue> queue = nullptr,
                         std::chrono::milliseconds interval = 0ms) {
    CloudSyncerDeps deps;
    deps.outbox = queue ? queue : std::make_shared<OutboxPushQueue>(outbox_);
    // The syncer gets a function rather than a copy of the settings, which is how a later
    // SetConfig or PointAt reaches a syncer that already exists or is running.
    deps.config = [this] {
      std::lock_guard lock(mu_);
      return cfg_;
    };
    deps.client = client_;
    deps.interval_override = interval;
    return CloudSyncer(std::move(deps));
  }

  // Ids and times both follow the counter, so the order of age can be read from the id:
  // AddEvents(2, type, 100) queues e100 and then e101. A second call in the same test needs
  // another `first` to keep its ids distinct.
  void AddEvents(int n, const std::string& type = "dte_emitted", int first = 0) {
    for (int i = first; i < first + n; ++i) {
      ASSERT_TRUE(outbox_->Create(MakeEvent("e" + std::to_string(i), type, At(i))));
    }
  }
  std::vector<domain::OutboxEvent> Pending() { return outbox_->GetPending(1000).value(); }

  std::shared_ptr<sqlite::OutboxRepository> outbox_;
  std::shared_ptr<sqlite::SaleRepository> sales_;
  std::shared_ptr<const httpclient::Client> client_ = std::make_shared<httpclient::Client>();
  std::mutex mu_;
  std::shared_ptr<const config::Config> cfg_;
};

// The start time is taken before the thread exists, so the time measured at the push covers at
// least the full 400 ms wait. The look at 150 ms falls well inside that wait and would catch a
// batch sent at start.
TEST_F(CloudSyncerTest, TheLoopWaitsAWholeIntervalAndStopsWhenTheRunEnds) {
  FakeCentral central;
  ASSERT_TRUE(central.Started());
  PointAt(central.URL());
  AddEvents(1);
  CloudSyncer syncer = MakeSyncer(nullptr, 400ms);
  CancelToken run;
  log::Capture logs;
  auto started = std::chrono::steady_clock::now();
  std::thread loop([&] { syncer.Start(run); });

  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(central.Pushes().empty()) << "no batch at start";
  // Polls with a generous limit instead of sleeping a fixed time, so a slow machine delays the
  // test rather than failing it.
  while (central.Pushes().empty() && std::chrono::steady_clock::now() - started < 10s) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(central.Pushes().size(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
  EXPECT_FALSE(syncer.Done());

  auto cancelled = std::chrono::steady_clock::now();
  run.Cancel();
  // The loop must have returned before Done() is expected to be true; joining first makes that
  // certain.
  loop.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 2s);
  EXPECT_TRUE(syncer.Done());
  EXPECT_TRUE(logs.Contains("Cloud sync started (interval: 400ms)")) << logs.Text();
  EXPECT_TRUE(logs.Contains("Sync: processing 1 events")) << logs.Text();
}

// Zero and a negative number both fall back to thirty seconds, and 300 is logged as "5m0s".
// MakeSyncer is called without an interval here, since an override would hide the setting.
TEST_F(CloudSyncerTest, TheIntervalComesFromTheSettingWithThirtySecondsForNone) {
  struct Case {
    int64_t seconds;
    const char* logged;
  };
  for (const Case& c : {Case{0, "30s"}, Case{-4, "30s"}, Case{5, "5s"}, Case{300, "5m0s"}}) {
    auto cfg = Config();
    cfg.cloud.endpoint = "http://127.0.0.1:9";  // without an address nothing starts
    cfg.cloud.sync_interval_seconds = c.seconds;
    SetConfig(cfg);
    CloudSyncer syncer = MakeSyncer();
    CancelToken run;
    log::Capture logs;
    run.Cancel();  // the loop logs its interval, then sees the end of the run at once
    syncer.Start(run);
    EXPECT_TRUE(logs.Contains(std::string("Cloud sync started (interval: ") + c.logged + ")"))
        << c.seconds << ": " << logs.Text();
    EXPECT_TRUE(syncer.Done());
  }
}

// Switched off it sends nothing and says so; switched on while it runs, the next tick sends;
// off again, nothing more goes out.
TEST_F(CloudSyncerTest, ThePushFollowsTheSwitchWhileItRuns) {
  FakeCentral central;
  ASSERT_TRUE(central.Started());
  PointAt(central.URL());
  auto cfg = Config();
  cfg.cloud.enabled = false;
  SetConfig(cfg);
  AddEvents(1);
  CloudSyncer syncer = MakeSyncer(nullptr, 100ms);
  CancelToken run;
  log::Capture logs;
  std::thread loop([&] { syncer.Start(run); });
  // Five intervals of 100 ms pass, enough for several ticks, so the silence comes from the switch
  // and not from a wait still running. Done() stays false: a disabled loop keeps running so that
  // it can be switched on later.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(central.Pushes().empty());
  EXPECT_FALSE(syncer.Done());
  EXPECT_TRUE(logs.Contains("Cloud sync disabled")) << logs.Text();

  cfg.cloud.enabled = true;
  SetConfig(cfg);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (central.Pushes().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(central.Pushes().size(), 1u);
  EXPECT_TRUE(logs.Contains("Cloud sync started (interval: 100ms)")) << logs.Text();

  cfg.cloud.enabled = false;
  SetConfig(cfg);
  std::this_thread::sleep_for(300ms);  // lets the loop see the switch before the next event
  AddEvents(1, "dte_emitted", 1);
  std::this_thread::sleep_for(500ms);
  // The second event was queued after the switch went off, so the count must stay at the one push
  // made while it was on.
  EXPECT_EQ(central.Pushes().size(), 1u);
  run.Cancel();
  loop.join();
  EXPECT_TRUE(syncer.Done());
}

// The warning is for plain http to another machine; https and a loopback address stay quiet. The
// run is cancelled before Start and the outbox is empty, so these addresses are not contacted.
TEST_F(CloudSyncerTest, APlainHttpEndpointToAnotherMachineIsWarnedAboutOnce) {
  for (const auto& [endpoint, warned] :
       std::vector<std::pair<std::string, bool>>{{"http://10.9.9.9:8080", true},
                                                 {"https://central.example.cl", false},
                                                 {"http://127.0.0.1:9", false}}) {
    PointAt(endpoint);
    CloudSyncer syncer = MakeSyncer();
    CancelToken run;
    run.Cancel();
    log::Capture logs;
    syncer.Start(run);
    EXPECT_EQ(logs.Contains("is not https"), warned) << endpoint << ": " << logs.Text();
  }
}

// The counts add up over the calls: 120 events leave as 50, 50 and 20, giving 50, 100 and 120
// pushes. As the ids follow age, finding e0 to e119 in sequence shows the oldest go first across
// batches as well as within one.
TEST_F(CloudSyncerTest, BatchesTakeFiftyOldestFirstAndAnEmptyOutboxLogsNothing) {
  FakeCentral central;
  ASSERT_TRUE(central.Started());
  PointAt(central.URL());
  CloudSyncer syncer = MakeSyncer();
  CancelToken run;
  {
    // The inner block ends this capture before events are queued, so the check covers the empty
    // batch alone.
    log::Capture logs;
    syncer.SyncBatch(run);
    EXPECT_EQ(logs.Text(), "");
  }
  AddEvents(120);
  for (size_t want : {50u, 100u, 120u}) {
    syncer.SyncBatch(run);
    EXPECT_EQ(central.Pushes().size(), want);
  }
  auto ids = central.EventIds();
  ASSERT_EQ(ids.size(), 120u);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], "e" + std::to_string(i));
  EXPECT_TRUE(Pending().empty());
  log::Capture logs;
  syncer.SyncBatch(run);
  EXPECT_EQ(logs.Text(), "");
  EXPECT_EQ(central.Pushes().size(), 120u);
}

TEST_F(CloudSyncerTest, TheEnvelopeCarriesThePayloadAsJSONAndTheTillsIdentity) {
  FakeCentral central;
  ASSERT_TRUE(central.Started());
  // The address ends in a slash on purpose: the request must still arrive at "/sync" and not at a
  // path with two slashes.
  PointAt(central.URL() + "/");
  // The time carries a fraction of 120 ms, so the check of created_at below also covers the digits
  // after the second.
  domain::OutboxEvent e = MakeEvent("ev-1", "sale_completed", At(3, 120000000));
  e.payload = R"({"id":"sale-9","total":123400,"items":[{"id":"l1","notes":"<sin> & hielo"}]})";
  ASSERT_TRUE(outbox_->Create(e));
  CloudSyncer syncer = MakeSyncer();
  CancelToken run;
  syncer.SyncBatch(run);

  auto pushes = central.Pushes();
  ASSERT_EQ(pushes.size(), 1u);
  const auto& r = pushes[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/sync");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("X-API-Key"), "clave-central");
  EXPECT_EQ(r.Header("X-Terminal-ID"), "t-1");

  auto env = json::Parse(r.body);
  ASSERT_TRUE(env) << r.body;
  std::vector<std::string> keys;
  // Collects the keys in the order they stand in the body. The expected list is not alphabetical,
  // so adding, dropping or moving a field of the envelope fails here.
  for (auto it = env->begin(); it != env->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"event_id", "event_type", "sale", "company_id", "branch_id",
                                      "branch_name", "terminal_id", "terminal_name", "local_code",
                                      "created_at", "document_type"}));
  EXPECT_EQ((*env)["event_id"], "ev-1");
  EXPECT_EQ((*env)["event_type"], "sale_completed");
  // The payload is stored as text but must travel as a nested object; sent as a quoted string it
  // would fail here.
  ASSERT_TRUE((*env)["sale"].is_object());
  EXPECT_EQ((*env)["sale"], *json::Parse(e.payload));
  EXPECT_EQ((*env)["company_id"], "co-1");
  EXPECT_EQ((*env)["branch_id"], "br-1");
  EXPECT_EQ((*env)["branch_name"], "Centro");
  EXPECT_EQ((*env)["terminal_id"], "t-1");
  EXPECT_EQ((*env)["terminal_name"], "Caja 1");
  EXPECT_EQ((*env)["local_code"], "L07");
  EXPECT_EQ((*env)["created_at"], FormatRFC3339Nano(At(3, 120000000)));
  EXPECT_EQ((*env)["document_type"], 39);
  // Looks at the raw bytes, because parsing turns the escapes back into the plain characters and
  // the comparison of the sale above cannot tell the two apart.
  EXPECT_NE(r.body.find("\\u003csin\\u003e \\u0026 hielo"), std::string::npos) << r.body;
}

// A sale queued before `terminal.id` changed still goes under the till that wrote it: the
// envelope and its header name the sale's terminal. Other events go under the settings'.
TEST_F(CloudSyncerTest, AQueuedSaleGoesUnderTheTillThatWroteIt) {
  FakeCentral central;
  ASSERT_TRUE(central.Started());
  PointAt(central.URL());
  // The settings now name a new till, t-1b, while some of the payloads below still name t-1.
  auto c = Config();
  c.terminal.id = "t-1b";
  c.terminal.name = "Caja nueva";
  SetConfig(c);
  struct Case {
    std::string type;
    std::string payload;
    std::string terminal;  // in the envelope and in X-Terminal-ID
    std::string name;
  };
  // A sale naming another till keeps that id, with its own name or an empty one (s1), so that the
  // new till's name is not paired with the old id. When the ids agree, the name in the settings
  // wins over the one in the sale (s2). An empty id, one that is not text, or an event of another
  // type falls back to the settings for both.
  const Case cases[] = {
      {"sale_completed", R"({"id":"s0","terminal_id":"t-1","terminal_name":"Caja 1"})", "t-1",
       "Caja 1"},
      {"sale_completed", R"({"id":"s1","terminal_id":"t-1"})", "t-1", ""},
      {"sale_completed", R"({"id":"s2","terminal_id":"t-1b","terminal_name":"Caja"})", "t-1b",
       "Caja nueva"},
      {"sale_completed", R"({"id":"s3","terminal_id":""})", "t-1b", "Caja nueva"},
      {"sale_completed", R"({"id":"s4","terminal_id":7})", "t-1b", "Caja nueva"},
      {"dte_emitted", R"({"id":"s5","terminal_id":"t-1"})", "t-1b", "Caja nueva"},
      // A header cannot carry it.
      {"sale_completed", R"({"id":"s6","terminal_id":"t-1\r\nX-Otro: 1"})", "t-1b", "Caja nueva"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    domain::OutboxEvent e = MakeEvent("e" + std::to_string(i), cases[i].type, At(int(i)));
    e.payload = cases[i].payload;
    ASSERT_TRUE(outbox_->Create(e));
  }
  CloudSyncer syncer = MakeSyncer();
  CancelToken run;
  syncer.SyncBatch(run);
  auto pushes = central.Pushes();
  ASSERT_EQ(pushes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].payload);
    auto env = json::Parse(pushes[i].body);
    ASSERT_TRUE(env) << pushes[i].body;
    EXPECT_EQ((*env)["event_id"], "e" + std::to_string(i));
    EXPECT_EQ(pushes[i].Header("X-Terminal-ID"), cases[i].terminal);
    EXPECT_EQ((*env)["terminal_id"], cases[i].terminal);
    EXPECT_EQ((*env)["terminal_name"], cases[i].name);
    // The choice of till touches the envelope and the header alone; the sale inside goes out as it
    // was stored, even where its terminal_id was passed over.
    EXPECT_EQ((*env)["sale"], *json::Parse(cases[i].payload));
  }
  EXPECT_TRUE(Pending().empty());
}

// A refusal is stored and logged with the centre's own reason, on one line, from no more than
// the start of its answer; a centre that cannot take anything now is named by its status alone.
TEST_F(CloudSyncerTest, ARefusalCarriesTheCentresReason) {
  FakeCentral central;
  ASSERT_TRUE(central.Started());
  PointAt(central.URL());
  CloudSyncer syncer = MakeSyncer();
  CancelToken run;
  auto error_of = [](const std::string& why) {
    return json::Write(json::Value{{"ok", false}, {"error", why}});
  };
  // The prefix has 17 characters, so the reason has 617. What is kept is 499 of them (the prefix
  // and 482 x's) and an ellipsis, 500 characters in all.
  const std::string long_reason = "venta rechazada: " + std::string(600, 'x');
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string error;
    int64_t refusals;
  };
  // A run of line breaks and control characters becomes one space, and none is left at the end.
  // The answer past the limit holds kAnswerReadBytes letters plus the JSON around them, so what is
  // read is cut off, does not parse and leaves just the status. The 503 does carry a reason, but
  // it is not shown and the event gets no refusal.
  const Case cases[] = {
      {"a refusal", 422, error_of("venta rechazada: estado \"x\" desconocido"),
       "El servidor respondió 422: venta rechazada: estado \"x\" desconocido", 1},
      {"a bad payload", 400, error_of("payload inválido: se esperaba un objeto JSON"),
       "El servidor respondió 400 (solicitud incorrecta): payload inválido: se esperaba un objeto "
       "JSON",
       1},
      {"line breaks and controls", 422, error_of("línea uno\r\nlínea dos\u0007\u2028fin\n"),
       "El servidor respondió 422: línea uno línea dos fin", 1},
      {"a long reason", 422, error_of(long_reason),
       "El servidor respondió 422: " + long_reason.substr(0, 499) + "…", 1},
      {"not JSON", 422, "<html>no</html>", "El servidor respondió 422", 1},
      {"no error text", 422, R"({"ok":false,"error":5})", "El servidor respondió 422", 1},
      {"an answer past what is read", 422, error_of(std::string(kAnswerReadBytes, 'y')),
       "El servidor respondió 422", 1},
      {"a centre that is busy", 503, error_of("reintentar más tarde"),
       "El servidor respondió 503 (servicio no disponible)", 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    central.Answer(c.status, c.body);
    const std::string id = "e" + std::to_string(n);
    AddEvents(1, "sale_completed", n++);
    log::Capture logs;
    syncer.SyncBatch(run);
    auto pending = Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].last_error, c.error);
    // The condition names both the id and a count of 1, so the result is 1 when this event was
    // refused once and 0 when the failure was not held against it.
    EXPECT_EQ(Count(tx_db_, "outbox_events WHERE refusals = 1 AND id = '" + id + "'"), c.refusals);
    // The line break at the end pins where the message stops: a reason that was not cut, or
    // anything logged after it, would not match.
    EXPECT_TRUE(logs.Contains("Sync: failed to send event " + id + ": " + c.error + "\n"))
        << logs.Text();
    // Takes the event out of the queue so that the next case again finds exactly one pending.
    ASSERT_TRUE(outbox_->MarkSent(id));
  }
}

TEST_F(CloudSyncerTest, AnswersBelowFourHundredAreDeliveries) {
  FakeCentral central;
  ASSERT_TRUE(central.Started());
  PointAt(central.URL());
  CloudSyncer syncer = MakeSyncer();
  CancelToken run;
  struct Case {
    int status;
    bool delivered;
    int64_t refusals;  // counted against the event itself
  };
  // Of the failures, 400 and 422 speak about the event itself and count as refusals. 401, 404 and
  // the 5xx answers speak about the key, the address or the server, so they add a retry and no
  // refusal.
  const Case cases[] = {{200, true, 0},  {201, true, 0},  {204, true, 0},
                        {400, false, 1}, {401, false, 0}, {404, false, 0},
                        {422, false, 1}, {500, false, 0}, {503, false, 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    central.status = c.status;
    const std::string id = "e" + std::to_string(n);
    AddEvents(1, "dte_emitted", n++);
    syncer.SyncBatch(run);
    auto pending = Pending();
    auto it = std::find_if(pending.begin(), pending.end(), [&](auto& e) { return e.id == id; });
    EXPECT_EQ(it == pending.end(), c.delivered);
    if (it != pending.end()) {
      EXPECT_EQ(it->retries, 1);
      // The fake's default body has no error text, so the stored error is the wording of the
      // status with nothing after it.
      EXPECT_EQ(it->last_error, httpclient::StatusWords(c.status));
      EXPECT_EQ(Count(tx_db_, "outbox_events WHERE refusals = 1 AND id = '" + id + "'"),
                c.refusals);
    }
    // Clear the way for the next case.
    for (const auto& e : pending) ASSERT_TRUE(outbox_->MarkSent(e.id));
  }
}

TEST_F(CloudSyncerTest, OnlyADeliveredSaleEventStampsItsSale) {
  FakeCentral central;
  ASSERT_TRUE(central.Started());
  PointAt(central.URL());
  sqlite::ShiftRepository shifts(tx_db_);
  ASSERT_TRUE(shifts.Create(sqlite::txtest::MakeShift("shift-1", "t-1", At(-60))));
  for (const char* id : {"sale-a", "sale-b", "sale-c"}) {
    ASSERT_TRUE(sales_->Create(sqlite::txtest::MakeSale(id, At(1))));
  }
  // Builds an event tied to a sale through aggregate_id, which is where the syncer finds the sale
  // to stamp.
  auto event = [](std::string id, std::string type, std::string aggregate, int at) {
    domain::OutboxEvent e = MakeEvent(id, type, At(at));
    e.aggregate_id = aggregate;
    return e;
  };
  // Three deliveries, one stamp: e1 has the right type and a sale, e2 names a sale but has another
  // type, and e3 has the right type but no sale to name. An event without a sale must still be
  // marked sent.
  ASSERT_TRUE(outbox_->Create(event("e1", "sale_completed", "sale-a", 1)));
  ASSERT_TRUE(outbox_->Create(event("e2", "dte_emitted", "sale-b", 2)));
  ASSERT_TRUE(outbox_->Create(event("e3", "sale_completed", "", 3)));
  CloudSyncer syncer = MakeSyncer();
  CancelToken run;
  // Two seconds back, so the comparison below still holds if the stored stamp is less precise than
  // the clock.
  Time before = Time::Now().Add(Duration::Seconds(-2));
  syncer.SyncBatch(run);

  EXPECT_TRUE(Pending().empty());
  auto a = sales_->GetByID("sale-a");
  ASSERT_TRUE(a && a->synced_at.has_value());
  EXPECT_GE(*a->synced_at, before);
  EXPECT_FALSE(sales_->GetByID("sale-b")->synced_at.has_value());
  EXPECT_FALSE(sales_->GetByID("sale-c")->synced_at.has_value());

  // Sent and stamped are one write: a stamp that fails leaves the event pending too, so the
  // sale never stays "Pendiente" behind an event marked sent; the next batch delivers both.
  ASSERT_TRUE(outbox_->Create(event("e4", "sale_completed", "sale-c", 4)));
  // The trigger aborts the update of synced_at after the server has already answered 200, so the
  // failure falls between the delivery and its record.
  Exec(tx_db_,
       "CREATE TRIGGER no_stamp BEFORE UPDATE OF synced_at ON sales BEGIN SELECT RAISE(ABORT, "
       "'forced failure'); END");
  log::Capture logs;
  syncer.SyncBatch(run);
  ASSERT_EQ(Pending().size(), 1u);
  EXPECT_EQ(Pending()[0].id, "e4");
  EXPECT_FALSE(sales_->GetByID("sale-c")->synced_at.has_value());
  EXPECT_TRUE(logs.Contains("Sync: sent but could not record the delivery of event e4: "))
      << logs.Text();
  Exec(tx_db_, "DROP TRIGGER no_stamp");
  syncer.SyncBatch(run);
  EXPECT_TRUE(Pending().empty());
  EXPECT_TRUE(sales_->GetByID("sale-c")->synced_at.has_value());
  // Three events go in the first batch, then e4 twice. Delivery is therefore at least once: the
  // centre can receive the same event_id again after a failed record.
  EXPECT_EQ(central.Pushes().size(), 5u) << "e4 is sent again";
}

// A queue whose reads fail, for the batch's first step.
class BrokenQueue final : public PushQueue {
 public:
  // The batch ends at this failed read, so the other methods just return harmless values to
  // complete the interface.
  Result<std::vector<domain::OutboxEvent>> Next(int64_t) override {
    return Fail("database is locked");
  }
  Status MarkDelivered(const domain::OutboxEvent&, const Time&) override { return Ok(); }
  Status MarkFailed(const std::string&, const std::string&) override { return Ok(); }
  Result<int64_t> MarkRefused(const std::string&, const std::string&) override { return 0; }
  int64_t SetAsideAfter() const override { return 5; }
};

TEST_F(CloudSyncerTest, FailuresAreLoggedWithTheirCauseAndLeaveTheEventPending) {
  struct Case {
    std::string name;
    std::string endpoint;
    std::string payload;
    std::string logged;
  };
  // Starts a server to be given a port, then stops it, so that a connection there is refused. Port
  // 9 stands in when the server cannot start.
  const int dead_port = [] {
    // A port that was free a moment ago: nothing listens there.
    fakes::FakeHttpServer probe;
    if (!probe.Start()) return 9;
    int p = probe.Port();
    probe.Stop();
    return p;
  }();
  // The loop numbers the events by position, so the order here must match the e0, e1 and e2 in the
  // texts. Each text is a beginning or a whole message; what follows the colon comes from the
  // parser or the connection. An address of nothing but slashes counts as none.
  const std::vector<Case> cases = {
      {"no endpoint", "///", R"({"id":"x"})",
       "Sync: failed to send event e0: no hay servidor central configurado (cloud.endpoint)"},
      {"payload not JSON", "http://127.0.0.1:9", "{not json",
       "Sync: failed to send event e1: el evento no se pudo preparar para el envío: "},
      {"nobody listening", "http://127.0.0.1:" + std::to_string(dead_port), R"({"id":"x"})",
       "Sync: sending event e2: POST http://127.0.0.1:"},
  };
  CloudSyncer syncer = MakeSyncer();
  CancelToken run;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    domain::OutboxEvent e = MakeEvent("e" + std::to_string(i), "sale_completed", At(i));
    e.payload = c.payload;
    ASSERT_TRUE(outbox_->Create(e));
    PointAt(c.endpoint);
    log::Capture logs;
    syncer.SyncBatch(run);
    EXPECT_TRUE(logs.Contains(c.logged)) << logs.Text();
    auto pending = Pending();
    ASSERT_FALSE(pending.empty());
    EXPECT_EQ(pending.back().id, e.id);
    // Failures that happen before any request goes out, like the first two cases, count as a try
    // just as a failed connection does.
    EXPECT_EQ(pending.back().retries, 1);
    for (const auto& p : pending) ASSERT_TRUE(outbox_->MarkSent(p.id));
  }

  CloudSyncer broken = MakeSyncer(std::make_shared<BrokenQueue>());
  log::Capture logs;
  broken.SyncBatch(run);
  EXPECT_TRUE(logs.Contains("Sync: error loading pending events: database is locked"));
}

TEST_F(CloudSyncerTest, AChangedEndpointAppliesFromTheNextRequest) {
  FakeCentral first, second;
  ASSERT_TRUE(first.Started() && second.Started());
  PointAt(first.URL());
  CloudSyncer syncer = MakeSyncer();
  CancelToken run;
  AddEvents(1, "dte_emitted", 0);
  syncer.SyncBatch(run);
  // This address already ends in "/sync" and must not get a second one. EventIds() looks at
  // "/sync" alone, so a doubled path would leave the second server's list empty.
  PointAt(second.URL() + "/sync");
  AddEvents(1, "dte_emitted", 1);
  syncer.SyncBatch(run);
  EXPECT_EQ(first.EventIds(), std::vector<std::string>{"e0"});
  EXPECT_EQ(second.EventIds(), std::vector<std::string>{"e1"});
}

TEST_F(CloudSyncerTest, ARefusedEventDropsBehindNewerOnesAndIsSetAsideOnce) {
  // The oldest event is one the server will never take.
  domain::OutboxEvent poison = MakeEvent("poison", "sale_completed", At(-100));
  ASSERT_TRUE(outbox_->Create(poison));
  std::atomic<bool> refuse_poison{true};
  fakes::FakeHttpServer picky;
  picky.Post("/sync", [&](const httplib::Request& req, httplib::Response& res) {
    // The quotes are part of the search, so it matches the id as a whole JSON string. The other
    // events, e0 onwards, are accepted.
    bool bad = req.body.find("\"poison\"") != std::string::npos;
    res.status = bad && refuse_poison ? 422 : 200;
  });
  ASSERT_TRUE(picky.Start());
  PointAt(picky.BaseURL());
  CloudSyncer syncer = MakeSyncer();
  CancelToken run;
  log::Capture logs;

  // 60 sales arrive behind it: the first batch tries it first, the next ones put it last.
  AddEvents(60, "sale_completed");
  // The first batch takes poison and e0 to e48. The second takes e49 to e59 and then poison, 12
  // pushes, which makes the 62 below with poison at index 0 and 61.
  syncer.SyncBatch(run);  // poison + 49
  syncer.SyncBatch(run);  // the other 11, then poison again
  auto pushes = picky.RequestsTo("/sync");
  ASSERT_EQ(pushes.size(), 62u);
  EXPECT_NE(pushes[0].body.find("\"poison\""), std::string::npos);
  EXPECT_NE(pushes[61].body.find("\"poison\""), std::string::npos);
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].id, "poison");

  // Poison has been refused twice by now. Three of these batches send it again, reaching five
  // refusals and 62 + 3 = 65 pushes; the last two find nothing to offer.
  for (int i = 0; i < 5; ++i) syncer.SyncBatch(run);
  // Five refusals in all, then it is no longer offered within the hour.
  EXPECT_EQ(picky.RequestsTo("/sync").size(), 65u);
  EXPECT_EQ(Count(tx_db_, "outbox_events WHERE id = 'poison' AND sent_at IS NULL"), 1);
  const std::string set_aside =
      "Sync: event poison set aside after 5 refusals: El servidor respondió 422";
  const std::string text = logs.Text();
  ASSERT_NE(text.find(set_aside), std::string::npos) << text;
  // Searches again from one character past the first match, so a second message about setting it
  // aside would be found.
  EXPECT_EQ(text.find(set_aside, text.find(set_aside) + 1), std::string::npos);

  // An hour later it is offered again, behind every other pending event; nothing is dropped.
  Exec(tx_db_,
       "UPDATE outbox_events SET last_attempt_at = datetime('now', '-61 minutes') WHERE id = "
       "'poison'");
  AddEvents(2, "sale_completed", 100);
  refuse_poison = false;
  // Sends e100, e101 and then poison: 65 + 3 = 68 pushes with poison at index 67. It is the oldest
  // event of the three, yet its refusals keep it last.
  syncer.SyncBatch(run);
  auto later = picky.RequestsTo("/sync");
  ASSERT_EQ(later.size(), 68u);
  EXPECT_NE(later[67].body.find("\"poison\""), std::string::npos);
  EXPECT_TRUE(Pending().empty());
}

TEST_F(CloudSyncerTest, AnUnreachableServerNeverSetsEventsAside) {
  FakeCentral central;
  ASSERT_TRUE(central.Started());
  PointAt(central.URL());
  AddEvents(2);
  CloudSyncer syncer = MakeSyncer();
  CancelToken run;
  // A wrong key, a receiver switched off, a busy or broken centre say nothing about the events;
  // the batch stops at the first, as the rest would fare alike.
  for (int status : {401, 404, 500, 502, 503, 401, 503}) {
    SCOPED_TRACE(status);
    central.status = status;
    EXPECT_EQ(syncer.SyncBatch(run), BatchOutcome::kRetryLater);
  }
  // Two events were pending throughout; seven pushes for seven batches show that each batch
  // stopped after its first failure. Going on to the second event would have made fourteen.
  EXPECT_EQ(central.Pushes().size(), 7u);
  EXPECT_EQ(Count(tx_db_, "outbox_events WHERE refusals > 0"), 0);
  central.status = 200;
  // With the server back, one batch delivers both events at once, and the next finds the queue
  // empty and reports idle, which is a different outcome from a delivery.
  EXPECT_EQ(syncer.SyncBatch(run), BatchOutcome::kDelivered);
  EXPECT_TRUE(Pending().empty());
  EXPECT_EQ(syncer.SyncBatch(run), BatchOutcome::kIdle);
}

TEST_F(CloudSyncerTest, TheWaitDoublesWhileTheCentreFailsAndADeliveryBringsItBack) {
  using std::chrono::milliseconds;
  using std::chrono::minutes;
  using std::chrono::seconds;
  struct Case {
    BatchOutcome outcome;
    milliseconds last;
    milliseconds next;
  };
  // With an interval of 30 s, a failure doubles the last wait up to a ceiling of 60 s: 30 gives
  // 60, while 40 and 32 would give 80 and 64 and are cut to 60. An idle batch keeps the last wait,
  // since it says nothing about the centre, and a delivery returns to the interval.
  const Case cases[] = {
      {BatchOutcome::kRetryLater, seconds(30), seconds(60)},
      {BatchOutcome::kRetryLater, seconds(40), seconds(60)},
      {BatchOutcome::kRetryLater, seconds(32), seconds(60)},
      {BatchOutcome::kRetryLater, seconds(60), seconds(60)},
      {BatchOutcome::kIdle, seconds(45), seconds(45)},
      {BatchOutcome::kDelivered, seconds(60), seconds(30)},
      {BatchOutcome::kDelivered, seconds(30), seconds(30)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextWait(c.outcome, c.last, seconds(30)), c.next)
        << static_cast<int>(c.outcome) << " after " << c.last.count();
  }
  // An interval above the ceiling is kept as it is.
  EXPECT_EQ(NextWait(BatchOutcome::kRetryLater, minutes(20), minutes(20)), minutes(20));
}

TEST_F(CloudSyncerTest, TheLoopBacksOffWhileTheCentreIsDownAndResumesAfterADelivery) {
  FakeCentral central;
  ASSERT_TRUE(central.Started());
  central.status = 503;
  PointAt(central.URL());
  AddEvents(1);
  CloudSyncer syncer = MakeSyncer(nullptr, 100ms);
  CancelToken run;
  log::Capture logs;
  std::thread loop([&] { syncer.Start(run); });
  // Batches at 100, 300, 700, 1500 ms: four pushes in about two seconds rather than twenty.
  std::this_thread::sleep_for(2000ms);
  const size_t while_down = central.Pushes().size();
  central.status = 200;
  // After the batch at 1500 ms the loop waits 1600 ms, so the next try comes near 3100 ms, about a
  // second after the server recovers. Up to five seconds of polling leaves room for that.
  for (int i = 0; i < 100 && !Pending().empty(); ++i) std::this_thread::sleep_for(50ms);
  run.Cancel();
  loop.join();
  // A range rather than exactly four, because thread timing shifts the batches; a loop that did
  // not back off would make close to twenty and fail the upper bound.
  EXPECT_GE(while_down, 3u);
  EXPECT_LE(while_down, 6u);
  EXPECT_TRUE(Pending().empty());
  // The first failure doubles the 100 ms interval, which gives the 200 ms in the message.
  EXPECT_TRUE(logs.Contains("Sync: central server unavailable, next attempt in 200ms"))
      << logs.Text();
}

TEST_F(CloudSyncerTest, AShutdownMidBatchLeavesTheRestPendingAndUncounted) {
  fakes::FakeHttpServer slow;
  CancelToken run;
  slow.Post("/sync", [&](const httplib::Request&, httplib::Response& res) {
    // Cancelling from inside the handler makes sure the first request is already under way. The
    // delay then keeps its answer from arriving before the syncer can notice.
    run.Cancel();  // the run ends while the first request is being answered
    std::this_thread::sleep_for(1500ms);
    res.status = 200;
  });
  ASSERT_TRUE(slow.Start());
  PointAt(slow.BaseURL());
  AddEvents(3);
  CloudSyncer syncer = MakeSyncer();
  auto began = std::chrono::steady_clock::now();
  syncer.SyncBatch(run);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  auto pending = Pending();
  // Even the first event stays pending, although the server goes on to answer 200: a request given
  // up at shutdown is not a delivery, and a later run sends it again.
  ASSERT_EQ(pending.size(), 3u);
  for (const auto& e : pending) {
    // No retry and no error text either: a stop on the till's side says nothing about the event,
    // so it must not move it closer to being held back.
    EXPECT_EQ(e.retries, 0) << e.id;
    EXPECT_EQ(e.last_error, "") << e.id;
  }
}

}  // namespace
}  // namespace pos::sync
