// Real executables, tills and their central server, on the loopback: every sale made on a till
// reaches the centre exactly once although the centre goes down for a minute or its database
// stays locked for many push intervals, and an event the centre refuses is set aside without
// holding back the sales behind it. The centre's "/sync" is also reached directly, as a till
// does (no session, no Origin, the key), with envelopes a till would never send.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "base/json.h"
#include "base/text_kinds.h"
#include "cmd/pos/pos_process.h"
#include "domain/record_texts.h"
#include "fakes/fake_http_server.h"
#include "platform/httpclient/httpclient.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// The same key goes into the centre's setup.json and the tills'. The first test also searches the
// logs for it, so its text must be one that no ordinary log line contains.
constexpr char kKey[] = "clave-de-la-cadena-7c1e";
// Sold in two halves, 100 while the centre is up and 100 while it is down. Keep it even: kSales /
// 2 is used twice, so 201 would sell 200 and the wait for kSales at the centre would run out.
constexpr int kSales = 200;

// The first column of the first row, or -1; the database may be in use by its server.
int64_t CountIn(const fs::path& file, const std::string& sql) {
  // Starts as null because sqlite3_close below runs on every path, and closing a null handle does
  // nothing.
  sqlite3* h = nullptr;
  // Stays -1 when the file does not open, the SQL does not compile or there is no row, so a caller
  // that waits for a count keeps waiting. A NULL column, such as a SUM over no rows, reads as 0
  // instead.
  int64_t out = -1;
  // Opened without SQLITE_OPEN_CREATE: a poll that runs before the server has made its database
  // fails, where the flag would leave an empty file in the server's way.
  if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // Waits up to five seconds for a lock the running server holds, where SQLite would otherwise
    // answer SQLITE_BUSY at once.
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      out = sqlite3_column_int64(st, 0);
    }
    // Must come before the close, since sqlite3_close refuses a connection that still has an open
    // statement. A null statement, left by a failed prepare, is accepted.
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return out;
}

// Holds the write lock of a database file, as another writer would, until Release.
class WriteLock {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
  // write. If another writer keeps the lock for more than five seconds the constructor gives up,
  // so a test must check Held() before it relies on the lock.
  explicit WriteLock(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &h_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(h_, 5000);
      held_ = sqlite3_exec(h_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
  }
  // Lets go of the lock also when an ASSERT leaves the test early, so the centre is not left
  // blocked. After an explicit Release it finds both members reset and does nothing.
  ~WriteLock() { Release(); }
  bool Held() const { return held_; }
  void Release() {
    // The transaction wrote nothing, so the rollback changes no data and just frees the lock. It
    // is skipped when BEGIN failed, as there is then no transaction to end.
    if (held_) sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
    if (h_ != nullptr) sqlite3_close(h_);
    h_ = nullptr;
  }

 private:
  sqlite3* h_ = nullptr;
  bool held_ = false;
};

// Puts rows into a till's outbox behind the till's back, whether the till is running or stopped.
// The result is false if the file does not open or a statement fails, so callers wrap it in
// ASSERT_TRUE: the test means nothing without the planted row.
bool ExecIn(const fs::path& file, const std::string& sql) {
  sqlite3* h = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(h, 5000);
    ok = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close(h);
  return ok;
}

// The longest text of `kind` its rule takes, of characters its alphabet holds.
std::string Longest(text::TextKind kind) {
  // The fillers below are ASCII, one byte to a character, so the text has exactly this length
  // whether bytes or characters are counted.
  const size_t most = text::MaxLength(kind);
  switch (kind) {
    case text::TextKind::kPhone:
      return std::string(most, '5');
    case text::TextKind::kEmail:
      // The two characters of "@b" are taken out of the a's so that the whole stays at the limit:
      // with a limit of 10 this gives eight a's and "@b".
      return std::string(most - 2, 'a') + "@b";
    default:
      return std::string(most, 'a');
  }
}

size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // The search resumes one character after the last hit, not after its end, so overlapping hits
  // count too: "aa" occurs twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Fixture with a till in dir_ and its centre in dir_/central, each a separate process with its own
// setup.json, caf.json and data folder. Tests drive both over HTTP and then read their SQLite
// files directly to compare what was sold with what arrived. SetUp only writes files: each test
// starts the processes it needs, and may overwrite a setup first.
class SyncProcessTest : public WorkingFolder {
 protected:
  void SetUp() override {
    // Must run first: the lines below build on dir_, which comes from the base fixture.
    WorkingFolder::SetUp();
    central_dir_ = dir_ / "central";
    fs::create_directories(central_dir_);
    // Picked once and kept for the whole test, because the till's setup names it before the centre
    // is up, and a restarted centre has to come back at the same address.
    central_port_ = FreePort();
    // The centre has sync enabled and a key but no endpoint: it receives and has nowhere to push
    // to. It gets no demo data and no test cashier either, so a test where the centre sells writes
    // its own setup.
    WriteFile(central_dir_ / "setup.json", R"({
  "company": {"id": "co-1", "name": "Cadena Prueba", "branch_id": "br-central", "branch_name": "Casa Matriz"},
  "terminal": {"id": "central", "name": "Servidor central"},
  "server": {"host": "127.0.0.1", "port": )" + std::to_string(central_port_) +
                                               R"(},
  "cloud": {"enabled": true, "api_key": ")" + kKey +
                                               R"("}
})");
    // The endpoint ends in a slash on purpose of the URL rule: the till must still reach "/sync"
    // and not "//sync". With a one-second interval a sale normally leaves soon after it is paid,
    // which keeps the polling below short.
    WriteSetup(
        R"(, "auth": {"test_cashier_pin": "1234"}, "cloud": {"enabled": true, "endpoint": "http://127.0.0.1:)" +
        std::to_string(central_port_) + R"(/", "api_key": ")" + kKey +
        R"(", "sync_interval_seconds": 1})");
    // Room for every sale's folio.
    for (const fs::path& d : {dir_, central_dir_}) {
      // Folios start at 1 because folio_actual, the last one used, is 0. Till and centre get the
      // same range of 1 to 5000, so equal folio numbers from different terminals are normal in
      // these tests.
      WriteFile(d / "caf.json", R"({"fecha_carga": "2026-01-01", "folio_inicial": 1,
      "folio_final": 5000, "folio_actual": 0, "alerta_folios_pct": 10})");
    }
  }

  // setup.json of a till pushing to the centre every second.
  std::string TillSetup(const std::string& terminal, int port) const {
    // The company id has to be the centre's "co-1", as the centre refuses a sale of another
    // company. Terminal and port are parameters so that two tills can run side by side, and the
    // demo data brings the product prod-003 that the helpers sell.
    return R"({
  "company": {"id": "co-1", "name": "Empresa Prueba", "branch_id": "br-1", "branch_name": "Centro"},
  "terminal": {"id": ")" +
           terminal + R"(", "name": "Caja"},
  "server": {"host": "127.0.0.1", "port": )" +
           std::to_string(port) + R"(},
  "local": {"seed_demo_data": true},
  "auth": {"test_cashier_pin": "1234"},
  "cloud": {"enabled": true, "endpoint": "http://127.0.0.1:)" +
           std::to_string(central_port_) + R"(/", "api_key": ")" + kKey +
           R"(", "sync_interval_seconds": 1}
})";
  }

  // Signs the cashier in on the till at `port` and opens a shift; the session cookie.
  std::string OpenShift(int port) {
    // EXPECT and not ASSERT is used here, because a fatal assertion can't be used in a function
    // that returns a value. After a failure the helper carries on with whatever cookie it found.
    Answer login = Send(port, "POST", "/login", "username=Cajero+Prueba&password=1234");
    EXPECT_EQ(login.status, 302) << login.body;
    std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
    Answer shift =
        Send(port, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cookie);
    EXPECT_EQ(shift.status, 200);
    // The page answers 200 even when it shows an error, so the status alone does not prove that
    // the shift opened; the body is searched for the error box too.
    EXPECT_EQ(shift.body.find("alert-error"), std::string::npos) << shift.body;
    return cookie;
  }

  // One sale of the demo's Jugo Natural with the code DESCUENTO15 on top of its automatic
  // promotion, paid in cash with change.
  static void SellCoded(int port, const std::string& cookie) {
    // ASSERT in a helper leaves only the helper, so the test that calls it must look at
    // HasFatalFailure() before it goes on.
    ASSERT_EQ(Send(port, "POST", "/pos/cart/add", "product_id=prod-003&quantity=2", cookie).status,
              200);
    ASSERT_EQ(Send(port, "POST", "/pos/promo/apply", "promo_code=DESCUENTO15", cookie).status, 200);
    // 5000 pesos is more than two units cost after the discounts, so the sale carries change. The
    // forged envelopes later depend on that change and on the discount being above zero.
    Answer paid = Send(port, "POST", "/pos/pay", "payment_method=cash&payment_amount=5000", cookie);
    ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  }

  // Signs root in at `port` (its password given by POS_ROOT_PASSWORD at start); the cookie.
  static std::string Root(int port) {
    // This user can sign in only if POS_ROOT_PASSWORD was in the environment when the process on
    // that port started, so tests set it before Process::Start.
    Answer root = Send(port, "POST", "/login", "username=root&password=clave-raiz-1");
    EXPECT_EQ(root.status, 302) << root.body;
    return "pos-session=" + Find(root.head, "pos-session=([^;\\r\\n]+)");
  }

  Process StartCentral() {
    // The first start creates the centre's database and a later one finds it again, since the
    // folder stays the same. The wait is long because the server must be answering before a test
    // sends anything straight to it.
    Process c = Process::Start(central_dir_);
    EXPECT_TRUE(WaitForServer(central_port_, 90s)) << c.Err();
    return c;
  }
  int64_t Central(const std::string& sql) {
    // Read from the file and not through the server, so that a count shows what was really stored,
    // also after the process has stopped.
    return CountIn(central_dir_ / "data" / "pos-tx.db", sql);
  }
  int64_t Till(const std::string& sql) { return CountIn(dir_ / "data" / "pos-tx.db", sql); }

  void Sell(int n) { SellAt(port_, cookie_, n); }
  static void SellAt(int port, const std::string& cookie, int n) {
    // Each round is one complete sale of one unit with a single cash payment, so n rounds add n
    // sales and use up n folios.
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(
          Send(port, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
          200);
      Answer paid =
          Send(port, "POST", "/pos/pay", "payment_method=cash&payment_amount=10000", cookie);
      // The payment page is searched for its success box, because a refused payment would
      // otherwise pass unnoticed and a later count would fail without a clue.
      ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    }
  }

  // Waits until `done` holds, polling; false after `limit`.
  static bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    // A steady clock keeps the limit right when the system's time is changed during the run.
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is looked at, so it is tested at least once and a
    // condition that already holds costs no wait. The call can outlast the limit by one 200 ms
    // pause and the time `done` itself takes, which may include a busy wait of CountIn.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(200ms);
    }
    return true;
  }

  // Sent as a till sends it; without X-Terminal-ID when `terminal` is nothing.
  httpclient::Response PostSync(const std::string& body, const std::string& key,
                                const std::optional<std::string>& terminal = "t-9") {
    // A new client for each request, so nothing is carried over from one envelope to the next. No
    // cookie and no Origin is set.
    httpclient::Client client;
    httpclient::Request req;
    req.method = "POST";
    req.url = "http://127.0.0.1:" + std::to_string(central_port_) + "/sync";
    req.headers = {{"Content-Type", "application/json"}, {"X-API-Key", key}};
    // An empty text sends the header with no value, while nothing leaves the header out. The
    // centre answers the two differently, so they must stay distinct.
    if (terminal) req.headers.push_back({"X-Terminal-ID", *terminal});
    req.body = body;
    auto res = client.Do(req);
    // This catches a request that got no HTTP answer at all. A refusal such as 401 or 422 is an
    // answer and is left for the caller to judge.
    EXPECT_TRUE(res) << (res ? "" : res.error().Message());
    return res.value_or(httpclient::Response{});
  }

  fs::path central_dir_;
  // Zero until SetUp picks a port.
  int central_port_ = 0;
  // The session of the cashier on the till in dir_, used by Sell. It is empty until a test signs
  // in, and a cookie from before a restart is replaced by a new login.
  std::string cookie_;
};

// Sells 100, stops the centre, sells 100 more and restarts the centre after a minute. All the
// while an event that can't be stored stands first in the till's queue, so the test also shows
// that the queue moves on past it.
TEST_F(SyncProcessTest, EverySaleArrivesOnceThroughARestartOfTheCentre) {
  Process central = StartCentral();
  if (HasFatalFailure()) return;
  Process till = Process::Start(dir_);
  WaitReady(till);
  if (HasFatalFailure()) return;

  // The oldest event in the till's outbox is one the centre can never store.
  ASSERT_TRUE(ExecIn(dir_ / "data" / "pos-tx.db",
                     "INSERT INTO outbox_events (id, aggregate_id, event_type, payload, "
                     "created_at) VALUES ('poison', 'nothing', 'sale_completed', '{\"id\":\"\"}', "
                     "'2001-01-01 00:00:00')"));
  Answer login = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
  ASSERT_EQ(login.status, 302) << login.body;
  cookie_ = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  Answer shift =
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cookie_);
  ASSERT_EQ(shift.status, 200);
  ASSERT_EQ(shift.body.find("alert-error"), std::string::npos) << shift.body;

  Sell(kSales / 2);
  if (HasFatalFailure()) return;
  // Twenty of the first hundred are enough: the centre is then stopped while the rest may still be
  // in the outbox or on the way, which is when a sale could get lost or arrive twice.
  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") >= 20; }, 60s))
      << till.Err();
  // SIGTERM asks for an orderly stop, and exit status 0 is the proof that the centre ended by
  // itself and did not crash.
  ASSERT_EQ(central.Signal(SIGTERM), 0);
  ASSERT_EQ(central.Wait(60s), std::optional<int>(0)) << central.Err();
  // Taken after the process has gone, so the minute measured from here is one in which nothing
  // listened on the port.
  const auto stopped_at = std::chrono::steady_clock::now();
  const std::string first_centre_log = central.Err();  // the restart writes the file anew
  // While the centre is down the till keeps selling; its pushes fail and stay pending.
  Sell(kSales / 2);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Eventually(
      [&] {
        return Till(
                   "SELECT COUNT(*) FROM outbox_events WHERE last_error LIKE 'No se pudo conectar "
                   "con el servidor%'") > 0;
      },
      30s));
  // Down for a full minute: pushes every second that wait twice as long after each failure
  // (1, 2, 4, 8, 16 s) fail five times or more, and an unreachable centre refuses nothing.
  std::this_thread::sleep_until(stopped_at + 60s);
  // The sum goes over all the queued events and not over one of them. The poison is left out
  // because its retries come from refusals and would hide a till that had stopped trying the
  // others.
  EXPECT_GE(Till("SELECT SUM(retries) FROM outbox_events WHERE id <> 'poison'"), 5);
  // Refusals are counted apart from retries: five of them set an event aside, so counting a failed
  // connection as one would make a long outage drop good sales out of the queue.
  EXPECT_EQ(Till("SELECT COUNT(*) FROM outbox_events WHERE refusals > 0 AND id <> 'poison'"), 0);
  Process restarted = StartCentral();
  if (HasFatalFailure()) return;

  // The limit leaves room for the wait between pushes, which has grown during the outage and has
  // to run out before the first push reaches the restarted centre.
  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == kSales; }, 120s))
      << "centre has " << Central("SELECT COUNT(*) FROM sales") << "\n"
      << till.Err();
  // A wait of its own, as the centre stores a sale before the till has its answer and can set
  // synced_at.
  ASSERT_TRUE(Eventually(
      [&] { return Till("SELECT COUNT(*) FROM sales WHERE synced_at IS NULL") == 0; }, 30s));
  ASSERT_TRUE(Eventually(
      [&] { return Till("SELECT refusals FROM outbox_events WHERE id = 'poison'") == 5; }, 60s))
      << till.Err();

  EXPECT_EQ(Till("SELECT COUNT(*) FROM sales"), kSales);
  // One row for each event taken in. Equal to the number of sales, it shows that no resend was
  // recorded twice and that the poison left no trace.
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sync_received"), kSales);
  // Together with the count above this rules out a repeated event id: 200 rows and 200 different
  // ids.
  EXPECT_EQ(
      Central("SELECT COUNT(DISTINCT event_id) FROM sync_received WHERE event_id <> 'poison'"),
      kSales);
  // The sales keep the till's own terminal and branch: the centre, whose branch is "br-central",
  // has not put its own in their place.
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales WHERE terminal_id = 't-1' AND branch_id = 'br-1' "
                    "AND synced_at IS NOT NULL"),
            kSales);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sale_items"), Till("SELECT COUNT(*) FROM sale_items"));
  EXPECT_EQ(Central("SELECT COUNT(*) FROM payments"), Till("SELECT COUNT(*) FROM payments"));
  EXPECT_EQ(Central("SELECT SUM(total) FROM sales"), Till("SELECT SUM(total) FROM sales"));
  // The one event left unsent is the poison. Being set aside does not mark it as sent, so it can
  // still be told from a delivered one.
  EXPECT_EQ(Till("SELECT COUNT(*) FROM outbox_events WHERE sent_at IS NULL"), 1);
  // Two counts of orphans, added up so that either kind fails the check. A count that could not be
  // read is -1 and fails it as well.
  EXPECT_EQ(
      Central("SELECT COUNT(*) FROM sale_items WHERE sale_id NOT IN (SELECT id FROM sales)") +
          Central("SELECT COUNT(*) FROM payments WHERE sale_id NOT IN (SELECT id FROM sales)"),
      0);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);

  // The centre's route itself, as a till reaches it: no session and no Origin, just the key.
  httpclient::Response wrong = PostSync(R"({"event_id":"x"})", "otra-clave");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, "{\"ok\":false,\"error\":\"no autorizado\"}\n");
  // The note is 3 · 2^20 = 3,145,728 characters, past the 2 MiB the centre reads of an envelope,
  // so the document is cut off inside it.
  std::string huge =
      R"({"event_id":"big","sale":{"id":"big","notes":")" + std::string(3u << 20, 'x') + "\"}}";
  httpclient::Response too_big = PostSync(huge, kKey);
  EXPECT_EQ(too_big.status, 400);
  EXPECT_TRUE(too_big.body.starts_with(R"({"ok":false,"error":"payload inválido: )"))
      << too_big.body.substr(0, 300);
  EXPECT_LT(too_big.body.size(), 1000u) << "the refusal does not echo the body";
  // An event that is not a sale is acknowledged but not stored, even though it carries a "sale".
  // The answer has the form of a duplicate, with an empty sale_id.
  std::string dte = R"({"event_id":"dte-1","event_type":"dte_emitted","sale":{"id":"z"}})";
  httpclient::Response ignored = PostSync(dte, kKey);
  EXPECT_EQ(ignored.status, 200);
  EXPECT_EQ(ignored.body, "{\"ok\":true,\"sale_id\":\"\",\"duplicate\":true}\n");
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales"), kSales);

  // The till goes first, so that it does not log a failed connection to a centre that is already
  // stopping.
  for (Process* p : {&till, &restarted}) {
    ASSERT_EQ(p->Signal(SIGTERM), 0);
    ASSERT_EQ(p->Wait(60s), std::optional<int>(0)) << p->Err();
  }
  const std::string log = till.Err();
  // Exactly once: an event set aside must not be tried again, nor be reported on each push that
  // follows.
  EXPECT_EQ(Occurrences(log, "Sync: event poison set aside after 5 refusals"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Cloud sync started (interval: 1s)"), 1u);
  // Both logs are searched whole, including the lines about failed and refused pushes, since the
  // key travels with each of those.
  EXPECT_EQ(log.find(kKey), std::string::npos);
  EXPECT_EQ(restarted.Err().find(kKey), std::string::npos);
  // The poison's refusals come before or after the restart, as the retries' waits fall.
  EXPECT_NE((first_centre_log + restarted.Err())
                .find("[sync] error recibiendo evento \"poison\": la venta no tiene id"),
            std::string::npos);
}

TEST_F(SyncProcessTest, SalesOfTwoTillsWaitOutALockedCentreAndArriveOnce) {
  // Set before the processes start, because a child gets a copy of the environment at that moment.
  // It is removed at once after the last start, so that later tests in this program do not inherit
  // it.
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  Process central = StartCentral();
  if (HasFatalFailure()) return;
  WriteFile(dir_ / "setup.json", TillSetup("t-1", port_));
  const fs::path second_dir = dir_ / "caja-2";
  fs::create_directories(second_dir);
  const int second_port = FreePort();
  WriteFile(second_dir / "setup.json", TillSetup("t-2", second_port));
  // Both tills get the same folio range, so each starts at folio 1. The centre has to tell their
  // folios apart by terminal, or it would refuse the second till's sales as repeated.
  WriteFile(second_dir / "caf.json", ReadFile(dir_ / "caf.json"));
  Process till = Process::Start(dir_);
  WaitReady(till);
  Process other = Process::Start(second_dir);
  ASSERT_TRUE(WaitForServer(second_port, 90s)) << other.Err();
  unsetenv("POS_ROOT_PASSWORD");
  if (HasFatalFailure()) return;
  cookie_ = OpenShift(port_);
  const std::string other_cookie = OpenShift(second_port);
  if (HasFatalFailure()) return;

  Sell(2);
  SellCoded(port_, cookie_);
  SellAt(second_port, other_cookie, 2);
  if (HasFatalFailure()) return;
  // Two plain and one coded sale on the first till and two on the second: 2 + 1 + 2 = 5. All must
  // be in before the lock is taken, so that what waits later is known exactly.
  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == 5; }, 60s))
      << till.Err() << central.Err();

  // Another writer holds the centre's transaction database for far more than five pushes.
  auto lock = std::make_unique<WriteLock>(central_dir_ / "data" / "pos-tx.db");
  ASSERT_TRUE(lock->Held());
  // The same five sales again. The tills write to their own databases, so they go on selling while
  // the centre's is locked.
  Sell(2);
  SellCoded(port_, cookie_);
  SellAt(second_port, other_cookie, 2);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Eventually(
      [&] {
        // The centre answers 503 while it can't write. The till must take that as a passing
        // failure, unlike a 422, which is a verdict on the sale.
        return Till(
                   "SELECT COUNT(*) FROM outbox_events WHERE last_error = 'El servidor respondió "
                   "503 (servicio no disponible)'") > 0;
      },
      60s))
      << till.Err();
  // Time for further pushes to run into the lock. Not one may count as a refusal, since five
  // refusals would set a good sale aside.
  std::this_thread::sleep_for(12s);
  EXPECT_EQ(Till("SELECT COUNT(*) FROM outbox_events WHERE refusals > 0"), 0);
  // The second till is checked by its own file, because Till() reads only the database in dir_.
  EXPECT_EQ(CountIn(second_dir / "data" / "pos-tx.db",
                    "SELECT COUNT(*) FROM outbox_events WHERE refusals > 0"),
            0);

  // The till says so: on the console's sync section and in its status.
  Answer root = Send(port_, "POST", "/login", "username=root&password=clave-raiz-1");
  ASSERT_EQ(root.status, 302) << root.body;
  const std::string admin = "pos-session=" + Find(root.head, "pos-session=([^;\\r\\n]+)");
  Answer status = Send(port_, "GET", "/sys/status", "", admin);
  ASSERT_EQ(status.status, 200) << status.body;
  auto parsed = json::Parse(status.body);
  ASSERT_TRUE(parsed) << status.body;
  const json::Value& push = (*parsed)["sync"];
  // Three on this till: two plain sales and the coded one made under the lock. The two on the
  // other till do not show here.
  EXPECT_EQ(push["pending"], 3) << status.body;
  // Waiting is not the same as set aside, and the status must not mix the two.
  EXPECT_EQ(push["set_aside"], 0);
  EXPECT_EQ(push["last_error"], "El servidor respondió 503 (servicio no disponible)");
  EXPECT_TRUE(push["oldest_pending_sale"].is_string()) << status.body;
  Answer section = Send(port_, "GET", "/admin?section=sync", "", admin);
  EXPECT_NE(section.body.find("Pendientes de envío: <strong>3</strong>"), std::string::npos)
      << section.body;
  EXPECT_NE(section.body.find(
                "Último error: <code>El servidor respondió 503 (servicio no disponible)</code>"),
            std::string::npos);
  // Only the first digits of the year are compared, as the exact time of the sale is not known to
  // the test.
  EXPECT_NE(section.body.find("Venta pendiente más antigua: <code>20"), std::string::npos);
  // A till receives nothing: no warning about switching it to local.
  EXPECT_EQ(section.body.find("dejará de recibirlas"), std::string::npos);

  lock->Release();
  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == 10; }, 120s))
      << "centre has " << Central("SELECT COUNT(*) FROM sales") << "\n"
      << till.Err();
  // The centre having all ten does not yet mean that both tills have read the answer, so their
  // outboxes are waited for separately.
  ASSERT_TRUE(Eventually(
      [&] {
        return Till("SELECT COUNT(*) FROM outbox_events WHERE sent_at IS NULL") == 0 &&
               CountIn(second_dir / "data" / "pos-tx.db",
                       "SELECT COUNT(*) FROM outbox_events WHERE sent_at IS NULL") == 0;
      },
      60s));
  EXPECT_EQ(Central("SELECT COUNT(DISTINCT event_id) FROM sync_received"), 10);
  // Two rounds of three sales from t-1 give 6, and two rounds of two from t-2 give the 4 below.
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales WHERE terminal_id = 't-1'"), 6);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales WHERE terminal_id = 't-2'"), 4);
  EXPECT_EQ(Central("SELECT SUM(total) FROM sales WHERE terminal_id = 't-1'"),
            Till("SELECT SUM(total) FROM sales"));
  // The discounted sales are counted on both tills and compared with the centre, since the demo's
  // automatic promotion may put a discount on plain sales as well as on the coded ones.
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales WHERE discount_total > 0"),
            Till("SELECT COUNT(*) FROM sales WHERE discount_total > 0") +
                CountIn(second_dir / "data" / "pos-tx.db",
                        "SELECT COUNT(*) FROM sales WHERE discount_total > 0"));
  // The centre's own schema holds: each till's shift is there for its sales.
  EXPECT_EQ(Central("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
  // The centre keeps one shift for each till, marked closed although both tills still have theirs
  // open. The sales need a shift row to point to, and a closed one does not look like a shift at
  // the centre's own till.
  EXPECT_EQ(Central("SELECT COUNT(*) FROM shifts WHERE status = 'closed'"), 2);
  Answer pushed = Send(port_, "GET", "/sys/status", "", admin);
  auto after = json::Parse(pushed.body);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["sync"]["pending"], 0);
  // The error of the outage is cleared by the pushes that got through, so the console does not go
  // on showing a fault that is over.
  EXPECT_EQ((*after)["sync"]["last_error"], "");

  // The centre warns before "local" closes its door to the tills.
  Answer croot = Send(central_port_, "POST", "/login", "username=root&password=clave-raiz-1");
  ASSERT_EQ(croot.status, 302) << croot.body;
  const std::string cadmin = "pos-session=" + Find(croot.head, "pos-session=([^;\\r\\n]+)");
  Answer csection = Send(central_port_, "GET", "/admin?section=sync", "", cadmin);
  EXPECT_NE(csection.body.find("Este equipo recibe ventas de otras cajas: en modo Local dejará de "
                               "recibirlas"),
            std::string::npos)
      << csection.body;
  // The attribute ties the confirmation to the choice of "local", so saving another mode does not
  // ask for it.
  EXPECT_NE(csection.body.find("data-confirm-when=\"sync_mode=local\""), std::string::npos);

  for (Process* p : {&till, &other, &central}) {
    ASSERT_EQ(p->Signal(SIGTERM), 0);
    ASSERT_EQ(p->Wait(60s), std::optional<int>(0)) << p->Err();
  }
  EXPECT_NE(central.Err().find("[sync] no se pudo guardar el evento"), std::string::npos);
  // The first failure doubles the one-second interval, so the first line of this kind names two
  // seconds.
  EXPECT_NE(till.Err().find("Sync: central server unavailable, next attempt in 2s"),
            std::string::npos)
      << till.Err();
}

// One real sale is taken from a till and then altered in one respect for each case. The centre
// must refuse each altered copy with the reason given and store none of it, and must afterwards
// still take good envelopes. Cases are first collected and then sent in order, as the log check at
// the end goes by their position.
TEST_F(SyncProcessTest, EnvelopesNoTillWouldSendAreRefusedAndStoreNothing) {
  Process central = StartCentral();
  if (HasFatalFailure()) return;
  WriteFile(dir_ / "setup.json", TillSetup("t-1", port_));
  Process till = Process::Start(dir_);
  WaitReady(till);
  if (HasFatalFailure()) return;
  cookie_ = OpenShift(port_);
  // The coded sale is the one with change, a discount and a share of it on its line, which the
  // cases below alter.
  SellCoded(port_, cookie_);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == 1; }, 60s))
      << till.Err();
  ASSERT_TRUE(Eventually(
      [&] { return Till("SELECT COUNT(*) FROM outbox_events WHERE sent_at IS NULL") == 0; }, 30s));
  // With the till stopped, nothing but the test's own requests can change the counts at the centre
  // from here on.
  ASSERT_EQ(till.Signal(SIGTERM), 0);
  ASSERT_EQ(till.Wait(60s), std::optional<int>(0)) << till.Err();

  // A real sale as the till sent it, to alter.
  const std::vector<std::string> payloads =
      Texts("pos-tx.db", "SELECT payload FROM outbox_events WHERE event_type = 'sale_completed'");
  ASSERT_EQ(payloads.size(), 1u);
  auto real = json::Parse(payloads.front());
  ASSERT_TRUE(real && real->is_object());
  // Checked before use: without change or a discount, several cases would alter nothing and would
  // be taken as good sales.
  ASSERT_GT((*real)["payments"][0]["change_given"].get<int64_t>(), 0) << real->dump();
  ASSERT_GT((*real)["discount_total"].get<int64_t>(), 0);
  // The document type the till sent its sale under: a folio is one document within it.
  const int64_t document_type = Central("SELECT document_type FROM sync_received");
  int next = 0;
  // The sale under new ids, so that only what a case changes can make it fail.
  auto fresh = [&] {
    // Copies the real sale and renames all that must be unique at the centre: the sale, its lines,
    // their add-ons and its payments. Without that a case could be refused for a repeated id and
    // its own rule would not be reached.
    json::Value sale = *real;
    const std::string id = "forjada-" + std::to_string(++next);
    sale["id"] = id;
    // Folios from 4001 up, well away from the folio 1 of the stored sale and different in each
    // copy, so that a repeated folio happens only where a case asks for it.
    sale["folio_number"] = 4000 + next;
    for (auto& line : sale["items"]) {
      line["id"] = id + "-" + line["id"].get<std::string>();
      // Add-ons may be null or left out in a sale without any, so the loop runs only over a real
      // list.
      if (line["addons"].is_array()) {
        for (auto& a : line["addons"]) a["id"] = id + "-" + a["id"].get<std::string>();
      }
    }
    for (auto& p : sale["payments"]) p["id"] = id + "-" + p["id"].get<std::string>();
    return sale;
  };
  // Wraps a sale as a till does. The terminal is a parameter of its own and not read from the
  // sale, so that a case can make the two disagree.
  auto envelope = [&](const json::Value& sale, const std::string& terminal = "t-1",
                      std::optional<int64_t> type = std::nullopt) {
    // The event id follows from the sale's id, so wrapping the same sale twice gives the same
    // event, which the resends near the end rely on.
    json::Value env = {{"event_id", "ev-" + sale["id"].get<std::string>()},
                       {"event_type", "sale_completed"},
                       {"sale", sale},
                       {"branch_id", "br-1"},
                       {"terminal_id", terminal},
                       {"document_type", type.value_or(document_type)}};
    return json::Write(env);
  };
  struct Case {
    std::string name;
    json::Value sale;
    std::string terminal;
    std::string reason;                    // the start of the refusal
    std::optional<int64_t> document_type;  // the till's own when not given
    // False for a refusal of the same till's folio as an earlier case: one refusal, logged once.
    bool logged_apart = true;
    // The request's X-Terminal-ID, when not the envelope's terminal; nothing sends none.
    std::optional<std::optional<std::string>> header = std::nullopt;
  };
  std::vector<Case> cases;
  // The copy is made and altered right here, when the case is registered, not when it is sent. A
  // change may therefore capture loop variables by reference, but what it reads of the real sale
  // is the state at this moment.
  auto add = [&](std::string name, auto change, std::string reason, std::string terminal = "t-1",
                 std::optional<int64_t> type = std::nullopt) {
    json::Value sale = fresh();
    change(sale);
    cases.push_back(
        {std::move(name), std::move(sale), std::move(terminal), std::move(reason), type});
  };
  const std::string product = (*real)["items"][0]["product_name"].get<std::string>();
  auto set = [](json::Value& v, const char* key, int64_t value) { v[key] = value; };
  auto figure = [](const json::Value& v, const char* key) { return v[key].get<int64_t>(); };
  add(
      "a line above its price",
      [](json::Value& s) {
        // Amounts are in hundredths of a peso, so 100 is $1. The line's quantity times its price
        // no longer gives its subtotal.
        s["items"][0]["subtotal"] = s["items"][0]["subtotal"].get<int64_t>() + 100;
      },
      "venta rechazada en «sale.items[0].subtotal»: la línea ");
  add(
      "lines that miss the subtotal",
      [](json::Value& s) {
        // The second line is a correct copy with an id of its own and no add-ons, so each line is
        // right by itself and only their sum misses the sale's subtotal.
        s["items"].push_back(s["items"][0]);
        s["items"][1]["id"] = "otra-linea";
        s["items"][1]["addons"] = nullptr;
      },
      "venta rechazada en «sale.subtotal»: las líneas suman ");
  add(
      "a total the discount does not give",
      [](json::Value& s) {
        // Total down by 100 and change up by 100: the payments less the change still equal the new
        // total, so only the step from subtotal and discount to total is wrong.
        s["total"] = s["total"].get<int64_t>() - 100;
        s["payments"][0]["change_given"] = s["payments"][0]["change_given"].get<int64_t>() + 100;
      },
      "venta rechazada en «sale.total»: descuentos y total no cuadran");
  add(
      "payments that do not pay the total",
      [](json::Value& s) { s["payments"][0]["change_given"] = s["payments"][0]["amount"]; },
      "venta rechazada en «sale.total»: los pagos menos el vuelto suman ");
  add(
      "a negative quantity",
      [](json::Value& s) {
        // The subtotal is worked out with the same -5, so the line's arithmetic holds and the
        // refusal has to come from the quantity itself.
        s["items"][0]["quantity"] = -5;
        s["items"][0]["subtotal"] = -5 * s["items"][0]["unit_price"].get<int64_t>();
      },
      "venta rechazada en «sale.items[0].quantity»: la línea \"" + product +
          "\" lleva -5 unidades");
  add(
      "a negative total",
      [](json::Value& s) {
        // Both figures are negative, and the subtotal is the one named: it is looked at before the
        // total.
        s["total"] = -9999999900;
        s["subtotal"] = -9999999900;
      },
      "venta rechazada en «sale.subtotal»: el subtotal de la venta es negativo");
  add(
      "no terminal", [](json::Value& s) { s["terminal_id"] = ""; },
      "venta rechazada: terminal_id vacío", "");
  add(
      "a folio already stored under another sale",
      [&](json::Value& s) { s["folio_number"] = (*real)["folio_number"]; },
      "folio repetido: el folio ");
  add(
      "the stored folio again, declared under no document type",
      [&](json::Value& s) { s["folio_number"] = (*real)["folio_number"]; },
      "folio repetido: el folio ", "t-1", 0);
  // Same till and same folio as the case before it, so this refusal is not written to the log
  // again.
  cases.back().logged_apart = false;
  add(
      "a document type no till issues", [](json::Value&) {},
      "venta rechazada: tipo de documento 33 desconocido", "t-1", 33);
  add(
      "a folio below 1", [](json::Value& s) { s["folio_number"] = -5; },
      "venta rechazada en «sale.folio_number»: folio -5 inválido");
  add(
      "a status no sale has", [](json::Value& s) { s["status"] = "<script>x</script>"; },
      "venta rechazada en «sale.status»: estado \"<script>x</script>\" desconocido");
  // Past what a till's checkout writes: its ceilings, its line arithmetic, taxes in the totals.
  add(
      "a total of 3·10^16 pesos", [&](json::Value& s) { set(s, "total", 3000000000000000000); },
      "venta rechazada en «sale.total»: el total de la venta ($30.000.000.000.000.000) supera el "
      "máximo de "
      "$1.000.000.000");
  add(
      "a total of $1.000.000.001", [&](json::Value& s) { set(s, "total", 100000000100); },
      "venta rechazada en «sale.total»: el total de la venta ($1.000.000.001) supera el máximo de "
      "$1.000.000.000");
  add(
      "a payment past the ceiling",
      [&](json::Value& s) {
        json::Value& pay = s["payments"][0];
        set(pay, "amount", figure(pay, "amount") + 100000000000);
        set(pay, "change_given", figure(pay, "change_given") + 100000000000);
      },
      "venta rechazada en «sale.payments[0].amount»: un pago ($");
  add(
      "1.000.000 units on one line",
      [&](json::Value& s) {
        // Subtotal and total are worked out again for a million units, so the line adds up and the
        // limit of 100,000 units is what it breaks.
        json::Value& line = s["items"][0];
        set(line, "quantity", 1000000);
        set(line, "subtotal", figure(line, "unit_price") * 1000000);
        line["total"] = line["subtotal"];
      },
      "venta rechazada en «sale.items[0].quantity»: la línea \"" + product +
          "\" lleva 1.000.000 unidades (de 1 a 100.000 por línea)");
  add(
      "a line total $500 above its subtotal less its discount",
      [&](json::Value& s) { set(s["items"][0], "total", figure(s["items"][0], "total") + 50000); },
      "venta rechazada en «sale.items[0].total»: la línea \"" + product +
          "\" no cuadra: subtotal $");
  add(
      "a line discount past its subtotal",
      [&](json::Value& s) {
        set(s["items"][0], "discount", figure(s["items"][0], "subtotal") + 100);
        set(s["items"][0], "total", 0);
      },
      "venta rechazada en «sale.items[0].discount»: el descuento de \"" + product + "\" ($");
  add(
      "a line tax of 10^15",
      [&](json::Value& s) { set(s["items"][0], "tax_amount", 1000000000000000); },
      "venta rechazada en «sale.items[0].tax_amount»: el impuesto de \"" + product +
          "\" ($10.000.000.000.000) supera su total");
  add(
      "a sale tax of 10^15", [&](json::Value& s) { set(s, "tax_total", 1000000000000000); },
      "venta rechazada en «sale.tax_total»: el impuesto de la venta ($10.000.000.000.000) supera "
      "su total");
  // Rates are in hundredths of a percent: 1900 is 19 % and 10,000 is 100 %. One value lies below
  // the range and the other far above it.
  for (const auto& [rate, shown] : {std::pair<int64_t, std::string>{-1900, "-1.900"},
                                    {1000000000000000, "1.000.000.000.000.000"}}) {
    add(
        "a line taxed at " + shown,
        [&, rate = rate](json::Value& s) { set(s["items"][0], "tax_rate", rate); },
        "venta rechazada en «sale.items[0].tax_rate»: la línea \"" + product +
            "\": la tasa de impuesto " + shown +
            " está fuera de rango (de 0 a 10.000, es decir de 0 % a 100 %)");
  }
  // The lines' totals less their shares of the cart's discount make the sale's total.
  add(
      "a line discounted $1 past the sale's discount",
      [&](json::Value& s) {
        // The sale's whole discount, and $1 more, taken off the line instead.
        json::Value& line = s["items"][0];
        // Say the line's total is T and the sale's discount D. The line now has the total T - D -
        // $1 and a share of 0, while the sale still says T - D. Line by line the sums are right,
        // but they end $1 below the sale's total.
        const int64_t off = figure(s, "discount_total") + 100;
        set(line, "discount", figure(line, "discount") + off);
        set(line, "total", figure(line, "total") - off);
        set(line, "cart_discount_share", 0);
      },
      "venta rechazada en «sale.total»: el total de la venta ($");
  // In hundredths again: -100,000,000,000 shows as -$1.000.000.000. A share must be neither
  // negative nor more than the total of its line.
  for (const auto& [share, reason] :
       {std::pair<int64_t, std::string>{-100000000000, "\" es negativa (-$1.000.000.000)"},
        {100000000000000000, "\" ($1.000.000.000.000.000) supera el total de la línea"}}) {
    add(
        "a line share of " + std::to_string(share),
        [&, share = share](json::Value& s) { set(s["items"][0], "cart_discount_share", share); },
        "venta rechazada en «sale.items[0].cart_discount_share»: la parte del descuento de \"" +
            product + reason);
  }
  // Payments and add-ons no till writes, dates it always writes left out or unreal.
  auto payment = [](const json::Value& like, const std::string& id, const char* method,
                    int64_t amount, int64_t change) {
    // Starts from an existing payment so that its date and other members stay valid and only the
    // four given here differ.
    json::Value p = like;
    p["id"] = id;
    p["method"] = method;
    p["amount"] = amount;
    p["change_given"] = change;
    return p;
  };
  add(
      "a debit row giving $50 of change",
      [&](json::Value& s) {
        // Amount and change are equal, so the extra row nets zero and the total is still paid
        // exactly. What is left to refuse is change given on a debit payment.
        s["payments"].push_back(
            payment(s["payments"][0], s["id"].get<std::string>() + "-debito", "debit", 5000, 5000));
      },
      "venta rechazada en «sale.payments[1].change_given»: un pago \"Débito\" da $50 de vuelto y "
      "solo el efectivo da vuelto");
  add(
      "a cash row of $0 giving $50 beside a debit row",
      [&](json::Value& s) {
        // The debit row pays the total plus $50 and the cash row takes in $0 and gives back $50,
        // so together they net the total. The refusal must come from comparing the change with the
        // cash received, not from the sum.
        json::Value& first = s["payments"][0];
        first =
            payment(first, first["id"].get<std::string>(), "debit", figure(s, "total") + 5000, 0);
        s["payments"].push_back(
            payment(first, s["id"].get<std::string>() + "-efectivo", "cash", 0, 5000));
      },
      "venta rechazada en «sale.payments[1].change_given»: el vuelto ($50) supera el efectivo "
      "recibido ($0)");
  // Builds an add-on that is valid as it stands, with as many units as its line, and then
  // overwrites the one member under test.
  auto addon = [](json::Value& s, const char* key, int64_t value) {
    json::Value a = {{"id", s["id"].get<std::string>() + "-extra"},
                     {"sale_item_id", s["items"][0]["id"]},
                     {"addon_id", "extra"},
                     {"name", "Extra"},
                     {"price", 0},
                     {"quantity", s["items"][0]["quantity"]},
                     {"base_bar_units", 0}};
    a[key] = value;
    s["items"][0]["addons"] = json::Value::array({a});
  };
  add(
      "an add-on priced 10^17", [&](json::Value& s) { addon(s, "price", 100000000000000000); },
      "venta rechazada en «sale.items[0].addons[0].price»: el precio del agregado \"Extra\" de \"" +
          product + "\" ($1.000.000.000.000.000) supera el máximo de $1.000.000.000");
  // An add-on row holds the line's units times the count of one unit.
  add(
      "an add-on of 100.001 units a unit",
      [&](json::Value& s) { addon(s, "quantity", figure(s["items"][0], "quantity") * 100001); },
      "venta rechazada en «sale.items[0].addons[0].quantity»: el agregado \"Extra\" de \"" +
          product + "\" lleva 100.001 unidades por unidad de la línea (de 0 a 100.000)");
  add(
      "an add-on of 10^9 bar units a unit",
      [&](json::Value& s) {
        // The line has two units, so the row holds 2,000,000,000. The centre divides by the units
        // of the line before it compares and names 1,000,000,000 in its reason.
        addon(s, "base_bar_units", figure(s["items"][0], "quantity") * 1000000000);
      },
      "venta rechazada en «sale.items[0].addons[0].base_bar_units»: el agregado \"Extra\" de \"" +
          product +
          "\" lleva 1.000.000.000 unidades de barra por unidad de la línea (de 0 a "
          "100.000)");
  add(
      "an add-on of half a bar more than its line's units hold",
      [&](json::Value& s) {
        // The case works only with a line of two units: 5 bar units over 2 give 2.5 for each,
        // which is not a whole number.
        ASSERT_EQ(figure(s["items"][0], "quantity"), 2);
        addon(s, "base_bar_units", 5);
      },
      "venta rechazada en «sale.items[0].addons[0].base_bar_units»: el agregado \"Extra\" de \"" +
          product +
          "\" lleva 5 unidades de barra en una línea de 2 unidades: no es un número entero por "
          "unidad de la línea");
  add(
      "a sale without its date", [](json::Value& s) { s.erase("created_at"); },
      "venta rechazada en «sale.created_at»: falta la fecha y hora");
  add(
      "the zero date as the sale's last change",
      [](json::Value& s) { s["updated_at"] = "0001-01-01T00:00:00Z"; },
      "venta rechazada en «sale.updated_at»: falta la fecha y hora");
  add(
      "a payment without its date",
      [](json::Value& s) { s["payments"][0]["created_at"] = nullptr; },
      "venta rechazada en «sale.payments[0].created_at»: falta la fecha y hora");
  // A date that does not exist fails while the sale is being decoded, before the rules are
  // applied. That is why the reason opens differently and names the field from inside the sale,
  // without "sale.".
  add(
      "the 30th of February on a line",
      [](json::Value& s) { s["items"][0]["created_at"] = "2026-02-30T10:00:00Z"; },
      "decodificando venta: se esperaba una fecha y hora RFC 3339 (2026-01-31T14:05:00-03:00) en "
      "«items[0].created_at»");
  add(
      "month 13 for the sale", [](json::Value& s) { s["created_at"] = "2026-13-45T99:99:99Z"; },
      "decodificando venta: se esperaba una fecha y hora RFC 3339 (2026-01-31T14:05:00-03:00) en "
      "«created_at»");
  add(
      "a name that writes a line of its own into the log",
      [](json::Value& s) {
        // Zero units make the centre refuse the line and quote its name. The reason must show the
        // line break as a backslash and an n, and the log is checked for the same at the end.
        s["items"][0]["product_name"] = "Jugo\n[sync] inyectado";
        s["items"][0]["quantity"] = 0;
      },
      "venta rechazada en «sale.items[0].quantity»: la línea \"Jugo\\n[sync] inyectado\" lleva 0 "
      "unidades");
  // Rows another sale holds, and one row twice.
  add(
      "a line id of the stored sale",
      [&](json::Value& s) { s["items"][0]["id"] = (*real)["items"][0]["id"]; },
      "venta rechazada en «sale.items[0].id»: el id \"" +
          (*real)["items"][0]["id"].get<std::string>() + "\" ya pertenece a otra venta");
  add(
      "a payment id of the stored sale",
      [&](json::Value& s) { s["payments"][0]["id"] = (*real)["payments"][0]["id"]; },
      "venta rechazada en «sale.payments[0].id»: el id \"" +
          (*real)["payments"][0]["id"].get<std::string>() + "\" ya pertenece a otra venta");
  add(
      "one payment id twice",
      [&](json::Value& s) {
        // The second row has the same id and both figures at 0, so the payments still add up and
        // the repeated id is what gets refused.
        s["payments"].push_back(
            payment(s["payments"][0], s["payments"][0]["id"].get<std::string>(), "cash", 0, 0));
      },
      "venta rechazada en «sale.payments[1].id»: el id \"");
  // In the centre's own name: its own till writes its sales itself.
  add(
      "the centre's own till",
      [](json::Value& s) {
        // "central" is the terminal id in the centre's own setup.json. The sales of that till are
        // written by the centre directly, so one that comes in by the network under its name is
        // refused.
        s["terminal_id"] = "central";
        s["folio_number"] = 1;
      },
      "venta rechazada: la caja \"central\" es la de este servidor central", "central");
  // The centre's own till however its name is written, and names with a character nobody sees.
  add(
      "the centre's own till in capitals",
      [](json::Value& s) {
        s["terminal_id"] = "CENTRAL";
        s["folio_number"] = 2;
      },
      "venta rechazada: la caja \"CENTRAL\" es la de este servidor central", "CENTRAL");
  // Zero-width space, word joiner and soft hyphen: on a screen each of these names looks like that
  // of a known till. The same name goes into the sale, the envelope and the header, so no mismatch
  // between them can cause the refusal.
  for (const char* name : {"central\u200b", "t-1\u200b", "\u2060t-1", "t-1\u00ad"}) {
    add(
        std::string("a till's name with an invisible character: ") + name,
        [&](json::Value& s) { s["terminal_id"] = name; },
        std::string("venta rechazada: la caja \"") + name +
            "\" tiene caracteres no permitidos en su nombre",
        name);
  }
  // What a till sends is a completed sale, dated by its clock, of the centre's own company.
  for (const char* status : {"open", "voided"}) {
    add(
        std::string("a sale in status ") + status, [&](json::Value& s) { s["status"] = status; },
        std::string("venta rechazada en «sale.status»: una caja envía solo ventas completadas "
                    "(estado \"") +
            status + "\")");
  }
  // The second date is already 2000-01-01 in UTC, three hours later, yet it is refused: the year
  // is the one written in the date's own offset.
  for (const char* at : {"0000-03-01T10:00:00-03:00", "1999-12-31T23:59:59-03:00"}) {
    add(
        std::string("a sale of ") + at, [&](json::Value& s) { s["created_at"] = at; },
        "venta rechazada en «sale.created_at»: el año ");
  }
  add(
      "a sale updated in the year 0",
      [](json::Value& s) { s["updated_at"] = "0000-03-01T10:00:00Z"; },
      "venta rechazada en «sale.updated_at»: el año 0 no es el de una venta (de 2000 a 9999)");
  add(
      "another company's sale", [](json::Value& s) { s["company_id"] = "otra-empresa"; },
      "venta rechazada: la venta es de la empresa \"otra-empresa\" y este servidor central de "
      "la \"co-1\"");
  // Under another till's name: caja t-9's folio 555 sent by t-1, or by no one.
  auto of_t9 = [](json::Value& s) {
    // Sale, shift and folio all belong to t-9, so that what is wrong in the cases below is who
    // sends the sale. The same change is used later for a genuine sale of t-9.
    s["terminal_id"] = "t-9";
    s["shift_id"] = "turno-de-t-9";
    s["folio_number"] = 555;
  };
  add("another till's sale in a blank envelope", of_t9,
      "venta rechazada: terminal_id vacío en el envío", "");
  // The header names a real till but the envelope names none. The header must not fill the gap.
  cases.back().header = "t-1";
  add("another till's sale in a blank envelope without a header", of_t9,
      "venta rechazada: terminal_id vacío en el envío", "");
  // An outer value holding an empty one, so no header is sent. Assigning std::nullopt here would
  // mean the opposite, the usual header.
  cases.back().header = std::optional<std::string>();
  cases.back().logged_apart = false;
  add("another till's sale in this till's envelope", of_t9,
      "venta rechazada: la venta es de la caja \"t-9\" y el envío de la caja \"t-1\"");
  // The folio 555 of t-9 was already refused and logged two cases above.
  cases.back().logged_apart = false;
  add(
      "an envelope without its header", [](json::Value&) {}, "X-Terminal-ID requerido");
  cases.back().header = std::optional<std::string>();
  add(
      "an envelope under another header", [](json::Value&) {},
      "terminal_id no coincide con X-Terminal-ID");
  // The sale and its envelope agree on t-1; only the header says t-2.
  cases.back().header = "t-2";
  // The till's split of the discount over its lines, altered.
  ASSERT_TRUE((*real)["items"][0].contains("cart_discount_share")) << real->dump();
  add(
      "line shares short of the discount",
      [&](json::Value& s) {
        set(s["items"][0], "cart_discount_share",
            figure(s["items"][0], "cart_discount_share") - 100);
      },
      "venta rechazada en «sale.discount_total»: las partes del descuento de las líneas suman $");
  add(
      "a line share past its line's total",
      [&](json::Value& s) {
        set(s["items"][0], "cart_discount_share", figure(s["items"][0], "total") + 100);
      },
      "venta rechazada en «sale.items[0].cart_discount_share»: la parte del descuento de \"" +
          product + "\" ($");
  add(
      "a share refused under a name with a line break",
      [&](json::Value& s) {
        // Same check as for the product name with a line break above, but through the refusal of a
        // share, whose text is put together separately.
        s["items"][0]["product_name"] = "Maní\n[sync] inyectado";
        set(s["items"][0], "cart_discount_share", -100);
      },
      "venta rechazada en «sale.items[0].cart_discount_share»: la parte del descuento de "
      "\"Maní\\n[sync] inyectado\" es negativa (-$1)");
  // t-8 reusing the id of t-1's stored sale.
  add(
      "another till's sale id",
      [&](json::Value& s) {
        // The centre must not take this for a resend of the stored sale. An answer of duplicate
        // would let t-8 mark as sent a sale that is not its own.
        s["id"] = (*real)["id"];
        s["terminal_id"] = "t-8";
        s["shift_id"] = "turno-de-t-8";
      },
      "venta rechazada: la venta \"" + (*real)["id"].get<std::string>() +
          "\" ya está guardada para otra caja",
      "t-8");

  // Ids, folios and tax figures no till writes: its ids are NewID's, its folios come from a range
  // of ten digits at most, and it always writes the taxes as numbers.
  const std::string long_id(10240, 'a');
  // The reason quotes at most the first 40 characters of a long id, so that an id of 10 KB does
  // not fill the answer and the log.
  for (const auto& [name, id, reason] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"a sale id of 10 KB", long_id,
            "el id \"" + long_id.substr(0, 40) + "\"… supera el máximo de 64 caracteres"},
           {"a sale id that is a path", "../../x",
            "el id \"../../x\" solo admite letras sin tilde, dígitos, «-» y «_»"},
           {"a sale id with a blank", "venta 1",
            "el id \"venta 1\" solo admite letras sin tilde, dígitos, «-» y «_»"},
       }) {
    add(
        name, [&, id = id](json::Value& s) { s["id"] = id; },
        "venta rechazada en «sale.id»: " + reason);
  }
  add(
      "a line id of 65 characters",
      [](json::Value& s) { s["items"][0]["id"] = std::string(65, '7'); },
      "venta rechazada en «sale.items[0].id»: el id \"" + std::string(40, '7') +
          "\"… supera el máximo de 64 caracteres");
  add(
      "a line id with a slash", [](json::Value& s) { s["items"][0]["id"] = "a/b"; },
      "venta rechazada en «sale.items[0].id»: el id \"a/b\" solo admite letras sin tilde, dígitos, "
      "«-» y «_»");
  add(
      "a payment id with a line break", [](json::Value& s) { s["payments"][0]["id"] = "p\n1"; },
      "venta rechazada en «sale.payments[0].id»: el id \"p\\n1\" tiene caracteres no "
      "permitidos");
  add(
      "folio 10^15", [](json::Value& s) { s["folio_number"] = 1000000000000000; },
      "venta rechazada en «sale.folio_number»: folio 1.000.000.000.000.000 inválido (los folios "
      "van de 1 a 10.000.000.000)");
  // The first number past the highest folio, 10.000.000.000.
  add(
      "folio 10.000.000.001", [](json::Value& s) { s["folio_number"] = 10000000001; },
      "venta rechazada en «sale.folio_number»: folio 10.000.000.001 inválido");
  // A null and a missing figure are refused alike. Reading either as 0 would store a sale with no
  // tax where the till had simply not said.
  add(
      "tax_total null", [](json::Value& s) { s["tax_total"] = nullptr; },
      "venta rechazada en «sale.tax_total»: falta la cifra");
  add(
      "tax_total missing", [](json::Value& s) { s.erase("tax_total"); },
      "venta rechazada en «sale.tax_total»: falta la cifra");
  add(
      "a line's tax_amount missing", [](json::Value& s) { s["items"][0].erase("tax_amount"); },
      "venta rechazada en «sale.items[0].tax_amount»: falta la cifra");
  add(
      "a line's tax_rate null", [](json::Value& s) { s["items"][0]["tax_rate"] = nullptr; },
      "venta rechazada en «sale.items[0].tax_rate»: falta la cifra");

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Numbered as the log is read below, whatever the sale's id.
    json::Value sent = json::Parse(envelope(c.sale, c.terminal, c.document_type)).value();
    // The event id is set again by position, as some cases change the sale's id or share it with
    // another. Case i is sent as number i + 1, and the log check below counts the same way.
    sent["event_id"] = "ev-forjada-" + std::to_string(i + 1);
    const std::string body = json::Write(sent);
    for (int attempt = 0; attempt < 2; ++attempt) {  // a resend is refused the same way
      // value_or works on the outer level: without a header of its own the case sends its
      // terminal, otherwise the inner value goes out, which may be nothing.
      httpclient::Response got = PostSync(body, kKey, c.header.value_or(c.terminal));
      EXPECT_EQ(got.status, 422) << got.body;
      auto answer = json::Parse(got.body);
      ASSERT_TRUE(answer) << got.body;
      EXPECT_EQ((*answer)["ok"], false);
      // Only the start is compared, because the rest of many reasons holds amounts that depend on
      // the demo's prices.
      EXPECT_TRUE((*answer)["error"].get<std::string>().starts_with(c.reason)) << got.body;
    }
  }
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sync_received"), 1);
  // The sale's row alone would not show a refusal that came after some lines or payments were
  // written; these two tables must be untouched as well.
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sale_items WHERE sale_id LIKE 'forjada-%'") +
                Central("SELECT COUNT(*) FROM payments WHERE sale_id LIKE 'forjada-%'"),
            0);

  // Good envelopes after them are still stored, once.
  const json::Value good = fresh();
  httpclient::Response stored = PostSync(envelope(good), kKey, "t-1");
  EXPECT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.body, "{\"ok\":true,\"sale_id\":\"" + good["id"].get<std::string>() +
                             "\",\"duplicate\":false}\n");
  // The same event again is answered as a duplicate with status and form that let the till stop
  // sending it; the sale_id is empty because nothing was stored this time.
  httpclient::Response again = PostSync(envelope(good), kKey, "t-1");
  EXPECT_EQ(again.body, "{\"ok\":true,\"sale_id\":\"\",\"duplicate\":true}\n");
  json::Value renamed = json::Parse(envelope(good)).value();
  // A new event id for a sale the centre already has from this till. The sale's own id is enough
  // to see that it was delivered.
  renamed["event_id"] = "ev-otra-vez";
  httpclient::Response same_sale = PostSync(json::Write(renamed), kKey, "t-1");
  EXPECT_EQ(same_sale.body, "{\"ok\":true,\"sale_id\":\"\",\"duplicate\":true}\n");
  // A till of an earlier version sends no shares: the centre spreads the discount itself.
  json::Value earlier = fresh();
  // Without the member at all, not with a 0: a 0 would be a statement about the discount and would
  // be checked against it.
  for (auto& line : earlier["items"]) line.erase("cart_discount_share");
  httpclient::Response spread = PostSync(envelope(earlier), kKey, "t-1");
  EXPECT_EQ(spread.status, 200) << spread.body;
  // However the centre spreads it over the lines, the shares must add up to the sale's whole
  // discount.
  EXPECT_EQ(Central("SELECT SUM(i.cart_discount_share) FROM sale_items i WHERE i.sale_id = '" +
                    earlier["id"].get<std::string>() + "'"),
            (*real)["discount_total"].get<int64_t>());
  // The folio the forgeries named is still t-9's own to send.
  json::Value from_t9 = fresh();
  // The forged copies of folio 555 left nothing behind, so the real till's sale is not refused as
  // a repeat.
  of_t9(from_t9);
  httpclient::Response genuine = PostSync(envelope(from_t9, "t-9"), kKey, "t-9");
  EXPECT_EQ(genuine.status, 200) << genuine.body;
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales s JOIN sync_received r ON r.sale_id = s.id "
                    "WHERE s.terminal_id = 't-9' AND r.terminal_id = 't-9' AND s.folio_number = "
                    "555"),
            1);
  // The till that sent an event and the till of the sale it brought are the same in all the stored
  // rows.
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sync_received r JOIN sales s ON s.id = r.sale_id "
                    "WHERE r.terminal_id <> s.terminal_id"),
            0);
  // An event id is its till's: t-9's new sale under t-1's event id is a conflict, never an answer
  // of delivered, and stores nothing, however often it comes; t-1's resend stays a duplicate.
  json::Value under_taken_id = fresh();
  of_t9(under_taken_id);
  // A folio of its own, since 555 is now stored for t-9 and would be refused before the event id
  // was looked at.
  under_taken_id["folio_number"] = 556;
  json::Value taken_env = json::Parse(envelope(under_taken_id, "t-9")).value();
  taken_env["event_id"] = "ev-" + good["id"].get<std::string>();
  for (int attempt = 0; attempt < 2; ++attempt) {
    httpclient::Response taken = PostSync(json::Write(taken_env), kKey, "t-9");
    // 409 and not 200: the till must not take this for a delivery and drop the sale from its
    // queue.
    EXPECT_EQ(taken.status, 409) << taken.body;
    EXPECT_EQ(taken.body, "{\"ok\":false,\"error\":\"evento repetido: el evento \\\"ev-" +
                              good["id"].get<std::string>() + "\\\" ya lo envió otra caja\"}\n");
  }
  EXPECT_EQ(PostSync(envelope(good), kKey, "t-1").body,
            "{\"ok\":true,\"sale_id\":\"\",\"duplicate\":true}\n");
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales WHERE folio_number = 556"), 0);
  // The same till's new sale under its own event id already stored: never a duplicate, since
  // the till would then mark a sale the centre never stored as sent.
  json::Value another = fresh();
  json::Value reused = json::Parse(envelope(another)).value();
  // Same till, other sale, used event id. The event id alone would look like a resend, so the
  // centre has to compare the sale it brought as well.
  reused["event_id"] = "ev-" + good["id"].get<std::string>();
  for (int attempt = 0; attempt < 2; ++attempt) {
    httpclient::Response taken = PostSync(json::Write(reused), kKey, "t-1");
    EXPECT_EQ(taken.status, 409) << taken.body;
    EXPECT_EQ(taken.body, "{\"ok\":false,\"error\":\"evento repetido: el evento \\\"ev-" +
                              good["id"].get<std::string>() + "\\\" ya trajo la venta \\\"" +
                              good["id"].get<std::string>() + "\\\", no la \\\"" +
                              another["id"].get<std::string>() + "\\\"\"}\n");
  }
  EXPECT_EQ(
      Central("SELECT COUNT(*) FROM sales WHERE id = '" + another["id"].get<std::string>() + "'"),
      0);
  // The real sale, the good copy, the one without shares and the one from t-9.
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales"), 4);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);

  ASSERT_EQ(central.Signal(SIGTERM), 0);
  ASSERT_EQ(central.Wait(60s), std::optional<int>(0)) << central.Err();
  // Each refusal is written once, however often it came, on one line: a peer's line break is
  // written escaped.
  const std::string log = central.Err();
  // The text after a real line break would look like a log entry of the centre's own. The next
  // check makes sure that the escaped form is there, so this one does not pass just because
  // nothing was logged.
  EXPECT_EQ(log.find("\n[sync] inyectado"), std::string::npos) << log;
  EXPECT_NE(log.find("\\n[sync] inyectado"), std::string::npos) << log;
  // Two different conflicts used this event id, t-9's sale and t-1's other sale. Each was sent
  // twice and logged once, which makes two lines.
  EXPECT_EQ(Occurrences(log, "[sync] error recibiendo evento \"ev-" +
                                 good["id"].get<std::string>() + "\": evento repetido"),
            2u)
      << log;
  // Counts from 1 to match the event ids given in the sending loop, so the case belonging to
  // number i is cases[i - 1].
  for (int i = 1; i <= static_cast<int>(cases.size()); ++i) {
    EXPECT_EQ(Occurrences(
                  log, "[sync] error recibiendo evento \"ev-forjada-" + std::to_string(i) + "\":"),
              cases[i - 1].logged_apart ? 1u : 0u)
        << i << "\n"
        << log;
  }
}

// A discount given for one category beside an exempt line: the centre stores the till's own
// split of it, so both receipts of the sale print the same taxes; and the VAT stored on the sale
// and its lines, at the till, at the centre and in both histories' exports, is the printed one.
TEST_F(SyncProcessTest, TheCentrePrintsAndStoresTheTillsTaxesForADiscountOnOneCategory) {
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  Process central = StartCentral();
  WriteFile(dir_ / "setup.json", TillSetup("t-1", port_));
  Process till = Process::Start(dir_);
  WaitReady(till);
  unsetenv("POS_ROOT_PASSWORD");
  if (HasFatalFailure()) return;
  const std::string admin = Root(port_);
  // Two taxed products at 19 % and an exempt one, in three categories, so that the promotion on
  // snacks touches one line and leaves the other two alone.
  for (const ConsoleProduct& made : {ConsoleProduct{"SNK-15", "cat-snacks", "995", "19"},
                                     ConsoleProduct{"BEB-15", "cat-bebidas", "2345", "19"},
                                     ConsoleProduct{"EXE-15", "cat-postres", "795", "0"}}) {
    ASSERT_EQ(CreateConsoleProduct(port_, admin, made), 303) << made.sku;
  }
  // The demo's own promotions would change the figures expected below.
  ASSERT_EQ(Send(port_, "POST", "/admin/promotions/deactivate-all", "", admin).status, 303);
  ASSERT_EQ(
      Send(port_, "POST", "/admin/promotions/create",
           "name=Snacks+15&type=percentage&value=15&category_ids=cat-snacks&is_active=on", admin)
          .status,
      303);
  cookie_ = OpenShift(port_);
  if (HasFatalFailure()) return;
  const std::pair<const char*, int> lines[] = {{"SNK-15", 2}, {"BEB-15", 1}, {"EXE-15", 1}};
  for (const auto& [sku, units] : lines) {
    // The console gives a new product an id the test can't know, so it is looked up by its SKU.
    // at(0) throws if the product is missing.
    const std::string id =
        Texts("pos-mt.db", std::string("SELECT id FROM products WHERE sku = '") + sku + "'").at(0);
    ASSERT_EQ(Send(port_, "POST", "/pos/cart/add",
                   "product_id=" + id + "&quantity=" + std::to_string(units), cookie_)
                  .status,
              200);
  }
  Answer paid = Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=5000", cookie_);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  // The path holds the sale's id, which is the same at the centre, so one path serves for both
  // receipts.
  const std::string path = Find(paid.body, "href=\"(/pos/receipt/[^\"]+)\"");
  ASSERT_FALSE(path.empty()) << paid.body;
  auto span = [](const std::string& page, const std::string& cls) {
    return Find(page, "class=\"" + cls + "\">([^<]*)</span>");
  };
  const std::string at_till = Send(port_, "GET", path, "", cookie_).body;
  // NETO is the taxed base; the exempt line's $795 prints apart.
  EXPECT_EQ(span(at_till, "neto"), "$3.392") << at_till;
  EXPECT_EQ(span(at_till, "exento"), "$795") << at_till;
  EXPECT_EQ(span(at_till, "iva"), "$644");
  // The exempt line takes no part of the discount. A split over all the lines would have moved
  // some of it here and changed the taxed base.
  EXPECT_EQ(Till("SELECT cart_discount_share FROM sale_items WHERE product_name = 'EXE-15'"), 0);
  // "$644" in hundredths.
  std::string printed = span(at_till, "iva");
  // Drops the peso sign and any thousands points, so "$1.234" would become 1234. An empty result
  // is stopped below, since stoll throws on it.
  std::erase_if(printed, [](char ch) { return ch < '0' || ch > '9'; });
  ASSERT_FALSE(printed.empty()) << at_till;
  const int64_t vat = std::stoll(printed) * 100;
  EXPECT_EQ(Till("SELECT tax_total FROM sales"), vat);
  EXPECT_EQ(Till("SELECT SUM(tax_amount) FROM sale_items"), vat);
  // Each taxed line holds the VAT of what it was charged: $1.691 after the 15 %, and $2.345.
  const std::pair<const char*, int64_t> line_vat[] = {
      {"SNK-15", 27000}, {"BEB-15", 37400}, {"EXE-15", 0}};
  for (const auto& [sku, cents] : line_vat) {
    EXPECT_EQ(
        Till(std::string("SELECT tax_amount FROM sale_items WHERE product_name = '") + sku + "'"),
        cents)
        << sku;
  }

  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == 1; }, 60s))
      << till.Err() << central.Err();
  // Signed in as root, because this centre has no test cashier.
  const Answer at_centre = Send(central_port_, "GET", path, "", Root(central_port_));
  ASSERT_EQ(at_centre.status, 200) << at_centre.body;
  for (const char* figure : {"neto", "exento", "iva", "discount", "total"}) {
    SCOPED_TRACE(figure);
    // Two pages that both lack the figure would compare as equal, so the till's must be there
    // first.
    EXPECT_FALSE(span(at_till, figure).empty());
    EXPECT_EQ(span(at_centre.body, figure), span(at_till, figure)) << at_centre.body;
  }
  for (const char* sku : {"SNK-15", "BEB-15", "EXE-15"}) {
    SCOPED_TRACE(sku);
    const std::string share =
        std::string("SELECT cart_discount_share FROM sale_items WHERE product_name = '") + sku +
        "'";
    // The tills' products are not known at the centre by that id, but the lines keep the name,
    // which is enough to match them.
    EXPECT_EQ(Central(share), Till(share));
    const std::string tax =
        std::string("SELECT tax_amount FROM sale_items WHERE product_name = '") + sku + "'";
    EXPECT_EQ(Central(tax), Till(tax));
  }
  EXPECT_EQ(Central("SELECT tax_total FROM sales"), vat);
  // The same request goes to the till and to the centre, each with a session of its own.
  for (const auto& [port, who] :
       {std::pair{port_, admin}, std::pair{central_port_, Root(central_port_)}}) {
    SCOPED_TRACE(port);
    const Answer exported = Send(port, "GET", "/pos/sales/export?format=json&scope=all", "", who);
    ASSERT_EQ(exported.status, 200) << exported.body;
    auto doc = json::Parse(exported.body);
    ASSERT_TRUE(doc) << exported.body;
    ASSERT_EQ((*doc)["sales"].size(), 1u) << exported.body;
    EXPECT_EQ((*doc)["sales"][0]["tax_total_cents"], vat) << exported.body;
  }

  for (Process* p : {&till, &central}) {
    ASSERT_EQ(p->Signal(SIGTERM), 0);
    ASSERT_EQ(p->Wait(60s), std::optional<int>(0)) << p->Err();
  }
}

// The receipt page states the document its sale was made as: a sale made as an exempt boleta
// (type 41) reads "BOLETA NO AFECTA ELECTRONICA" with no IVA at the till and at the centre
// (whose own setting is 39), and keeps reading so after the till is switched to 39, while the
// next sale reads as the taxed boleta it is, in both places.
TEST_F(SyncProcessTest, AReceiptStatesTheDocumentItsSaleWasMadeAsAtTheTillAndTheCentre) {
  Process central = StartCentral();
  auto setup = [&](int type) {
    std::string text = TillSetup("t-1", port_);
    // Puts the extra member before the last closing brace of the text, which is the end of the
    // whole object; hence the comma at the front.
    text.insert(text.rfind('}'), ", \"dte\": {\"tipo_dte\": " + std::to_string(type) + "}\n");
    WriteFile(dir_ / "setup.json", text);
  };
  auto sell = [&] {
    EXPECT_EQ(
        Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie_).status,
        200);
    Answer paid =
        Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=10000", cookie_);
    EXPECT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    return Find(paid.body, "href=\"(/pos/receipt/[^\"]+)\"");
  };
  struct Page {
    std::string title, iva;
  };
  // Fetched without a cookie: the receipt opens for someone who is not signed in.
  auto page = [](int port, const std::string& path) {
    const Answer a = Send(port, "GET", path);
    EXPECT_EQ(a.status, 200) << a.body;
    return Page{Find(a.body, "class=\"center bold doc-title\">([^<]*)</div>"),
                Find(a.body, "class=\"iva\">([^<]*)</span>")};
  };
  setup(41);
  // Held in an optional so that the first process can be destroyed and a second one started in the
  // same variable and folder.
  std::optional<Process> till(Process::Start(dir_));
  WaitReady(*till);
  if (HasFatalFailure()) return;
  cookie_ = OpenShift(port_);
  const std::string exempt = sell();
  ASSERT_FALSE(exempt.empty());
  EXPECT_EQ(Till("SELECT document_type FROM sales"), 41);
  for (int port : {port_}) {
    const Page p = page(port, exempt);
    EXPECT_EQ(p.title, "BOLETA NO AFECTA ELECTRONICA");
    EXPECT_EQ(p.iva, "$0");
  }
  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == 1; }, 60s))
      << till->Err() << central.Err();
  // The type came with the envelope. The centre's own setup names none, so a 41 here can't be the
  // centre's own setting.
  EXPECT_EQ(Central("SELECT document_type FROM sales"), 41);

  // The till switched to the taxed boleta.
  ASSERT_EQ(till->Signal(SIGTERM), 0);
  ASSERT_EQ(till->Wait(60s), std::optional<int>(0)) << till->Err();
  // The old process object goes before the setup is rewritten and the new one starts on the same
  // port.
  till.reset();
  setup(39);
  till.emplace(Process::Start(dir_));
  WaitReady(*till);
  if (HasFatalFailure()) return;
  // Just a new login and no OpenShift: the shift opened before the restart is still open for the
  // same terminal.
  Answer login = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
  cookie_ = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  const std::string taxed = sell();
  ASSERT_FALSE(taxed.empty());
  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == 2; }, 60s))
      << till->Err() << central.Err();
  for (int port : {port_, central_port_}) {
    SCOPED_TRACE(port);
    const Page before = page(port, exempt);
    EXPECT_EQ(before.title, "BOLETA NO AFECTA ELECTRONICA");
    EXPECT_EQ(before.iva, "$0");
    const Page after = page(port, taxed);
    EXPECT_EQ(after.title, "BOLETA ELECTRONICA");
    // The two checks belong together: a page without the figure gives an empty text, which also
    // differs from "$0".
    EXPECT_NE(after.iva, "$0");
    EXPECT_FALSE(after.iva.empty());
  }
  for (Process* p : {&*till, &central}) {
    ASSERT_EQ(p->Signal(SIGTERM), 0);
    ASSERT_EQ(p->Wait(60s), std::optional<int>(0)) << p->Err();
  }
}

// A till whose id changes with a sale still queued: the sale goes out under the till that wrote
// it and arrives once; an event the centre refuses shows the centre's reason, on one line, on
// the till's sync section and in its log.
TEST_F(SyncProcessTest, ASaleQueuedBeforeTheTillsIdChangedArrivesOnceUnderItsOwnTill) {
  WriteFile(dir_ / "setup.json", TillSetup("t-1", port_));
  {
    // The centre is not up yet: the sale waits in the outbox.
    Process till = Process::Start(dir_);
    WaitReady(till);
    if (HasFatalFailure()) return;
    cookie_ = OpenShift(port_);
    // The outbox stores the sale as it was made, with terminal t-1 inside, before the setup
    // changes.
    Sell(1);
    if (HasFatalFailure()) return;
    // A failed push must be seen first, or the test would not show that a sale already tried and
    // refused by the network survives the change of id.
    ASSERT_TRUE(Eventually(
        [&] {
          return Till(
                     "SELECT COUNT(*) FROM outbox_events WHERE last_error LIKE "
                     "'No se pudo conectar con el servidor%'") > 0;
        },
        30s))
        << till.Err();
    ASSERT_EQ(till.Signal(SIGTERM), 0);
    ASSERT_EQ(till.Wait(60s), std::optional<int>(0)) << till.Err();
  }
  // And a sale whose till's name breaks a line, which the centre refuses by name.
  ASSERT_TRUE(ExecIn(dir_ / "data" / "pos-tx.db",
                     "INSERT INTO outbox_events (id, aggregate_id, event_type, payload, "
                     "created_at) VALUES ('roto', 'roto', 'sale_completed', "
                     "'{\"id\":\"roto\",\"terminal_id\":\"t-1\\nFALSO\",\"folio_number\":9}', "
                     "'2001-01-01 00:00:00')"));
  // From now on the till calls itself t-1b, while both queued events name other terminals. It must
  // send each under the name in its sale; its current name in the header would make the centre
  // refuse them.
  WriteFile(dir_ / "setup.json", TillSetup("t-1b", port_));
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  Process central = StartCentral();
  Process till = Process::Start(dir_);
  WaitReady(till);
  unsetenv("POS_ROOT_PASSWORD");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == 1; }, 60s))
      << till.Err() << central.Err();
  ASSERT_TRUE(Eventually(
      [&] {
        // Both outcomes are waited for together: the good sale marked as synced and the bad one
        // refused at least once. The bad one has the older date, so it is tried ahead of the sale.
        return Till("SELECT COUNT(*) FROM sales WHERE synced_at IS NULL") == 0 &&
               Till("SELECT refusals FROM outbox_events WHERE id = 'roto'") >= 1;
      },
      30s))
      << till.Err();
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales WHERE terminal_id = 't-1'"), 1);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sync_received WHERE terminal_id = 't-1'"), 1);
  // One row in all: neither a second copy under t-1b nor the refused event.
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sync_received"), 1);
  EXPECT_EQ(Till("SELECT COUNT(*) FROM outbox_events WHERE id <> 'roto' AND (sent_at IS NULL OR "
                 "refusals > 0)"),
            0);

  const std::string section = Send(port_, "GET", "/admin?section=sync", "", Root(port_)).body;
  const std::string shown = Find(section, "Último error: <code>([^<]*)</code>");
  // The console shows the centre's own reason after the status, not just the number, so that the
  // operator can see what is wrong with the sale.
  EXPECT_TRUE(shown.starts_with("El servidor respondió 422: venta rechazada: ")) << section;
  EXPECT_NE(shown.find("FALSO"), std::string::npos) << shown;

  for (Process* p : {&till, &central}) {
    ASSERT_EQ(p->Signal(SIGTERM), 0);
    ASSERT_EQ(p->Wait(60s), std::optional<int>(0)) << p->Err();
  }
  const std::string log = till.Err();
  const std::string failed =
      "Sync: failed to send event roto: El servidor respondió 422: venta rechazada: ";
  const size_t at = log.find(failed);
  ASSERT_NE(at, std::string::npos) << log;
  // Cuts out the one log line that begins with the failure. Finding "FALSO" in it proves that the
  // line break in the terminal's name did not split the entry in two.
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("FALSO"), std::string::npos) << line;
}

// The centre sells too, from its own range: a till's sale it takes in with a folio far ahead
// does not move the centre's next folio, across restarts and a change of its own terminal id
// (the sales it made under the earlier id are still its own).
TEST_F(SyncProcessTest, TheCentresOwnFoliosFollowItsOwnSalesNotTheTills) {
  // Here the centre also sells, so it gets demo data and a test cashier. "%ID%" stands in place of
  // the terminal id, which the test changes halfway.
  const std::string centre_setup = R"({
  "company": {"id": "co-1", "name": "Cadena Prueba", "branch_id": "br-central", "branch_name": "Casa Matriz"},
  "terminal": {"id": "%ID%", "name": "Caja central"},
  "server": {"host": "127.0.0.1", "port": )" +
                                   std::to_string(central_port_) +
                                   R"(},
  "local": {"seed_demo_data": true},
  "auth": {"test_cashier_pin": "1234"},
  "cloud": {"enabled": true, "api_key": ")" +
                                   kKey +
                                   R"("}
})";
  auto as_terminal = [&](const std::string& id) {
    std::string text = centre_setup;
    // The 4 is the length of "%ID%".
    text.replace(text.find("%ID%"), 4, id);
    WriteFile(central_dir_ / "setup.json", text);
  };
  auto own_folios = [&] {
    // A sale with no row in sync_received was made at the centre itself. The folios come back as
    // one text in rising order, such as "1,2,3,4", so a gap, a repeat or a jump shows at once.
    return Texts("../central/data/pos-tx.db",
                 "SELECT group_concat(folio_number, ',') FROM (SELECT folio_number FROM sales s "
                 "WHERE NOT EXISTS (SELECT 1 FROM sync_received r WHERE r.sale_id = s.id) ORDER "
                 "BY folio_number)");
  };
  // Stops a process and waits for it, so that the next start finds the database and caf.json
  // closed and complete.
  auto stop = [](Process& p) {
    ASSERT_EQ(p.Signal(SIGTERM), 0);
    ASSERT_EQ(p.Wait(60s), std::optional<int>(0)) << p.Err();
  };
  // The shift opened before a restart stays open for the same terminal id.
  auto signed_in = [&] {
    Answer login = Send(central_port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
    EXPECT_EQ(login.status, 302) << login.body;
    return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  };
  as_terminal("caja-1");
  {
    Process central = StartCentral();
    if (HasFatalFailure()) return;
    const std::string cookie = OpenShift(central_port_);
    // Folios 1 to 3, which leaves 4 as the next one.
    SellAt(central_port_, cookie, 3);
    if (HasFatalFailure()) return;
    // caja-77's sale, folio 990 of its own range, as its push would bring it.
    const std::vector<std::string> payloads =
        Texts("../central/data/pos-tx.db",
              "SELECT payload FROM outbox_events WHERE event_type = 'sale_completed' LIMIT 1");
    // The centre queues its own sales too, so a payload of the right form can be taken from its
    // outbox.
    ASSERT_EQ(payloads.size(), 1u);
    json::Value sale = json::Parse(payloads.front()).value();
    sale["id"] = "venta-caja-77";
    sale["terminal_id"] = "caja-77";
    sale["shift_id"] = "turno-caja-77";
    // 990 lies inside the centre's own range of 1 to 5000. A next folio taken from the highest
    // stored number would go on at 991.
    sale["folio_number"] = 990;
    for (auto& line : sale["items"]) {
      line["id"] = "c77-" + line["id"].get<std::string>();
      if (line["addons"].is_array()) {
        for (auto& a : line["addons"]) a["id"] = "c77-" + a["id"].get<std::string>();
      }
    }
    for (auto& pay : sale["payments"]) pay["id"] = "c77-" + pay["id"].get<std::string>();
    json::Value env = {
        {"event_id", "ev-caja-77"}, {"event_type", "sale_completed"}, {"sale", sale},
        {"branch_id", "br-9"},      {"terminal_id", "caja-77"},       {"document_type", 39}};
    httpclient::Response got = PostSync(json::Write(env), kKey, "caja-77");
    ASSERT_EQ(got.status, 200) << got.body;
    stop(central);
  }
  {
    Process central = StartCentral();
    if (HasFatalFailure()) return;
    SellAt(central_port_, signed_in(), 1);
    if (HasFatalFailure()) return;
    // After a restart the centre has to work out its position again from what is stored. The new
    // sale is 4, so the received 990 was not counted.
    EXPECT_EQ(own_folios(), std::vector<std::string>{"1,2,3,4"}) << central.Err();
    stop(central);
    // The centre says this when caf.json is behind its stored sales. Counting the received sale as
    // its own would have brought the message up.
    EXPECT_EQ(central.Err().find("quedó atrás de las ventas guardadas"), std::string::npos)
        << central.Err();
  }
  // The centre's till renamed: the sales it made as caja-1 still hold this range's numbers.
  as_terminal("caja-central");
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  Process central = StartCentral();
  unsetenv("POS_ROOT_PASSWORD");
  if (HasFatalFailure()) return;
  // A new shift is needed, since the open one belongs to the terminal id caja-1.
  SellAt(central_port_, OpenShift(central_port_), 1);
  if (HasFatalFailure()) return;
  EXPECT_EQ(own_folios(), std::vector<std::string>{"1,2,3,4,5"});
  EXPECT_EQ(Central("SELECT folio_number FROM sales WHERE terminal_id = 'caja-central'"), 5);
  EXPECT_EQ(Central("SELECT folio_number FROM sales WHERE terminal_id = 'caja-77'"), 990);

  // A wipe, then the restore of the copy it took: every sale comes back, the received one among
  // them, and the next folio still follows the centre's own.
  const std::string root = Root(central_port_);
  // The centre's till still has a shift open, so the wipe asks for the second confirmation as
  // well.
  Answer wiped = Send(central_port_, "POST", "/admin/tools/db-wipe",
                      "confirm=BORRAR&confirm_open_shift=on", root);
  ASSERT_EQ(wiped.status, 303) << wiped.body;
  const std::string tools = Send(central_port_, "GET", "/admin?section=tools", "", root).body;
  // The wipe makes a copy first, and its name is read from the list the console offers for
  // restoring.
  const std::string copy = Find(tools, "<option value=\"(pre-wipe-[^\"]+)\"");
  ASSERT_FALSE(copy.empty()) << tools;
  Answer restored = Send(central_port_, "POST", "/admin/tools/db-import/copy",
                         "confirm=RESTAURAR&copy=" + copy, Root(central_port_));
  ASSERT_TRUE(RedirectMessage(restored).starts_with("Copia restaurada: "))
      << RedirectMessage(restored);
  ASSERT_EQ(Central("SELECT COUNT(*) FROM sales WHERE terminal_id = 'caja-77'"), 1);
  // Signs in again but opens no shift: the one from before the wipe has come back with the copy.
  SellAt(central_port_, signed_in(), 1);
  if (HasFatalFailure()) return;
  EXPECT_EQ(own_folios(), std::vector<std::string>{"1,2,3,4,5,6"}) << central.Err();
  stop(central);
  const std::string caf = ReadFile(central_dir_ / "caf.json");
  // The file on disk must agree with the sales, as the next start reads it: six folios used, the
  // last one 6.
  EXPECT_NE(caf.find("\"folio_actual\": 6,"), std::string::npos) << caf;
}

// The wait between pushes grows while the centre is away, but never past a minute, so a till
// sends within a minute of the centre's return: with a 31 s interval the first failure already
// waits the ceiling.
TEST_F(SyncProcessTest, AfterFailuresATillWaitsAtMostAMinuteBetweenPushes) {
  std::string setup = TillSetup("t-1", port_);
  // The 26 is the length of the text being replaced, up to and including its final 1.
  setup.replace(setup.find("\"sync_interval_seconds\": 1"), 26, "\"sync_interval_seconds\": 31");
  WriteFile(dir_ / "setup.json", setup);
  Process till = Process::Start(dir_);
  WaitReady(till);
  if (HasFatalFailure()) return;
  cookie_ = OpenShift(port_);
  Sell(1);
  if (HasFatalFailure()) return;
  // The first push comes only after the 31 seconds have passed, so the limit is well above that.
  ASSERT_TRUE(Eventually(
      [&] { return till.Err().find("Sync: central server unavailable") != std::string::npos; },
      120s))
      << till.Err();
  // Started after the failure was logged, so the till is already in its long wait and is not told
  // that the centre is back.
  Process central = StartCentral();
  if (HasFatalFailure()) return;
  // Covers the rest of the minute's wait and the push itself, with time to spare for a slow
  // machine.
  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == 1; }, 150s))
      << till.Err();
  ASSERT_TRUE(Eventually(
      [&] { return Till("SELECT COUNT(*) FROM sales WHERE synced_at IS NULL") == 0; }, 30s));
  for (Process* p : {&till, &central}) {
    ASSERT_EQ(p->Signal(SIGTERM), 0);
    ASSERT_EQ(p->Wait(60s), std::optional<int>(0)) << p->Err();
  }
  const std::string log = till.Err();
  // One failure and no more: the next push found the centre up. The wait is written as 1m0s, since
  // 31 doubled is 62 and the ceiling is 60.
  EXPECT_EQ(Occurrences(log, "Sync: central server unavailable, next attempt in "), 1u) << log;
  EXPECT_NE(log.find("Sync: central server unavailable, next attempt in 1m0s"), std::string::npos)
      << log;
}

// An interval shortened in the console applies to the wait already in progress: a till set to
// push hourly sends its sale soon after the save, without a restart, and the save says only
// that the settings were saved.
TEST_F(SyncProcessTest, AShorterPushIntervalSavedInTheConsoleAppliesWithoutARestart) {
  fakes::FakeHttpServer centre;
  // Accepts whatever it gets, as this test is about when the till sends and with which key, not
  // about what the centre makes of it.
  centre.Post("/sync", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"ok":true})", "application/json");
  });
  ASSERT_TRUE(centre.Start());
  std::string setup = TillSetup("t-1", port_);
  const std::string central = "http://127.0.0.1:" + std::to_string(central_port_) + "/";
  // The till is pointed at the fake centre in place of the port SetUp picked, where nothing
  // listens in this test.
  setup.replace(setup.find(central), central.size(), centre.BaseURL() + "/");
  setup.replace(setup.find("\"sync_interval_seconds\": 1"), 26, "\"sync_interval_seconds\": 3600");
  WriteFile(dir_ / "setup.json", setup);
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  Process till = Process::Start(dir_);
  WaitReady(till);
  unsetenv("POS_ROOT_PASSWORD");
  if (HasFatalFailure()) return;
  cookie_ = OpenShift(port_);
  Sell(1);
  if (HasFatalFailure()) return;
  // An hour away: nothing has gone yet.
  EXPECT_TRUE(centre.RequestsTo("/sync").empty());

  // The key field is sent empty, as a form does when the operator leaves it alone. The check of
  // X-API-Key below shows that the stored key was kept.
  const Answer saved = Send(port_, "POST", "/admin/sincro",
                            "sync_mode=cloud&cloud_endpoint=" + centre.BaseURL() +
                                "/&cloud_api_key=&cloud_sync_interval=2",
                            Root(port_));
  ASSERT_EQ(saved.status, 303) << saved.body;
  EXPECT_EQ(RedirectMessage(saved), "Configuración de sincronización guardada");
  // A minute is far less than the hour the till was waiting, so a request in that time means that
  // the running wait was cut short.
  ASSERT_TRUE(Eventually([&] { return !centre.RequestsTo("/sync").empty(); }, 60s)) << till.Err();
  ASSERT_TRUE(Eventually(
      [&] { return Till("SELECT COUNT(*) FROM sales WHERE synced_at IS NULL") == 0; }, 30s));
  EXPECT_EQ(centre.RequestsTo("/sync")[0].Header("X-API-Key"), kKey);

  ASSERT_EQ(till.Signal(SIGTERM), 0);
  ASSERT_EQ(till.Wait(60s), std::optional<int>(0)) << till.Err();
  const std::string log = till.Err();
  EXPECT_EQ(Occurrences(log, "Cloud sync started (interval: 1h0m0s)"), 1u) << log;
  // The interval is changed inside the running process: one line for the start and one for the
  // change, no second start.
  EXPECT_EQ(Occurrences(log, "Cloud sync interval changed to 2s"), 1u) << log;
}

// Every text a till's envelope brings is held to the rule of the column it fills, as every other
// door that fills that column holds it. Each member, given a control character (ESC p, the
// drawer's kick), NUL, a zero-width space or a million characters, is refused naming the member,
// and nothing is stored; every TEXT column the centre fills from an envelope is walked. The
// longest texts each takes are stored, and after "Limpiar base" the centre's "Restaurar copia"
// puts them back whole, as the till's does with the longest its checkout takes.
TEST_F(SyncProcessTest, WhatSyncTakesTheCentresOwnCopyTakesBack) {
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  Process central = StartCentral();
  WriteFile(dir_ / "setup.json", TillSetup("t-1", port_));
  Process till = Process::Start(dir_);
  WaitReady(till);
  unsetenv("POS_ROOT_PASSWORD");
  if (HasFatalFailure()) return;
  cookie_ = OpenShift(port_);
  if (HasFatalFailure()) return;
  // A sale paid with the longest reference the till's checkout takes.
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=2", cookie_).status,
            200);
  // The exact total is read from the payment page, because this sale is paid by another method
  // than cash, which gives no change.
  const std::string total = Find(Send(port_, "POST", "/pos/quickpay?method=cash", "", cookie_).body,
                                 "data-total=\"([0-9]+)\"");
  ASSERT_FALSE(total.empty());
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=other&payment_amount=" + total +
                         "&payment_reference=" + std::string(2000, 'r'),
                     cookie_);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body.substr(0, 2000);
  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == 1; }, 60s))
      << till.Err();
  const std::vector<std::string> payloads =
      Texts("pos-tx.db", "SELECT payload FROM outbox_events WHERE event_type = 'sale_completed'");
  ASSERT_EQ(payloads.size(), 1u);
  const json::Value real = json::Parse(payloads.front()).value();
  // Makes sure that the sale used as a model carries tax, as an ordinary one does.
  ASSERT_GT(real["tax_total"].get<int64_t>(), 0) << payloads.front();
  const int64_t document_type = Central("SELECT document_type FROM sync_received");

  // The sale under new ids and folio, with an add-on, in an envelope that lays nothing over it.
  int next = 0;
  // Every call gives new ids and a new folio from 3001 up, so no envelope is refused as a repeat
  // of an earlier one. The add-on list is replaced so that there is one row of that table to put
  // texts into.
  auto fresh = [&] {
    json::Value sale = real;
    const std::string id = "textos-" + std::to_string(++next);
    sale["id"] = id;
    sale["folio_number"] = 3000 + next;
    for (auto& line : sale["items"]) line["id"] = id + "-" + line["id"].get<std::string>();
    for (auto& p : sale["payments"]) p["id"] = id + "-" + p["id"].get<std::string>();
    sale["items"][0]["addons"] = json::Value::array({{{"id", id + "-extra"},
                                                      {"addon_id", "extra"},
                                                      {"name", "Extra"},
                                                      {"price", 0},
                                                      {"quantity", sale["items"][0]["quantity"]},
                                                      {"base_bar_units", 0}}});
    // No branch, company or name at this level: such members would be laid over those of the sale
    // and hide the text put there.
    return json::Value{{"event_id", "ev-" + id},
                       {"event_type", "sale_completed"},
                       {"sale", sale},
                       {"terminal_id", "t-1"},
                       {"document_type", document_type}};
  };
  auto post = [&](const json::Value& envelope) {
    return PostSync(json::Write(envelope), kKey, "t-1");
  };

  // Each text member, by its place in the envelope; its column is the table's of that name.
  struct Member {
    std::string field;  // as a refusal names it
    json::Value::json_pointer at;
    // Both are empty for the envelope's members that have no column of their own, which the part
    // with the longest texts skips.
    std::string table, column;
  };
  // The list is built in groups: 1 event id, 5 envelope members, 9 of the sale, 5 of a line, 2 of
  // an add-on and 2 of a payment, 24 in all.
  std::vector<Member> members = {
      {"event_id", json::Value::json_pointer("/event_id"), "sync_received", "event_id"}};
  for (const char* c : {"company_id", "branch_id", "branch_name", "terminal_name", "local_code"}) {
    members.push_back({c, json::Value::json_pointer(std::string("/") + c), "", ""});
  }
  for (const char* c : {"terminal_name", "branch_id", "branch_name", "local_code", "shift_id",
                        "cashier_id", "customer_id", "customer_name", "notes"}) {
    members.push_back({std::string("sale.") + c,
                       json::Value::json_pointer(std::string("/sale/") + c), "sales", c});
  }
  for (const char* c : {"product_id", "product_name", "sku", "barcode", "notes"}) {
    members.push_back({std::string("sale.items[0].") + c,
                       json::Value::json_pointer(std::string("/sale/items/0/") + c), "sale_items",
                       c});
  }
  for (const char* c : {"addon_id", "name"}) {
    members.push_back({std::string("sale.items[0].addons[0].") + c,
                       json::Value::json_pointer(std::string("/sale/items/0/addons/0/") + c),
                       "sale_item_addons", c});
  }
  for (const char* c : {"method", "reference"}) {
    members.push_back({std::string("sale.payments[0].") + c,
                       json::Value::json_pointer(std::string("/sale/payments/0/") + c), "payments",
                       c});
  }
  // Every TEXT column the centre fills from an envelope is walked, or filled by the centre itself
  // or by a rule of its own: a column added later fails here until it has its case.
  const std::set<std::string> filled_apart = {"sales.id",
                                              "sales.terminal_id",
                                              "sales.company_id",
                                              "sales.status",
                                              "sale_items.id",
                                              "sale_items.sale_id",
                                              "sale_item_addons.id",
                                              "sale_item_addons.sale_item_id",
                                              "payments.id",
                                              "payments.sale_id",
                                              "sync_received.sale_id",
                                              "sync_received.event_type",
                                              "sync_received.branch_id",
                                              "sync_received.terminal_id"};
  for (const char* table :
       {"sales", "sale_items", "sale_item_addons", "payments", "sync_received"}) {
    // The columns are asked of the centre's real database, not written down here, so a new one is
    // noticed without touching the test.
    for (const std::string& column :
         Texts("../central/data/pos-tx.db", std::string("SELECT name FROM pragma_table_info('") +
                                                table + "') WHERE type = 'TEXT'")) {
      const std::string name = std::string(table) + "." + column;
      const bool walked = std::any_of(members.begin(), members.end(), [&](const Member& m) {
        return m.table == table && m.column == column;
      });
      EXPECT_TRUE(walked || filled_apart.count(name) > 0) << name << " has no case";
    }
  }

  // The NUL case gives its length, 4 + 1 + 3 = 8, because a string made from a plain literal would
  // end at the NUL and test just "Caja".
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"ESC p", "Caja\x1bp0"},
      {"NUL", std::string("Caja\0uno", 8)},
      {"a zero-width space", "Caja\u200buno"},
      {"a million characters", std::string(1000000, 'x')},
  };
  // 24 members with 4 faults make 96 envelopes, each wrong in one place only, so the field named
  // in the refusal can be checked exactly.
  for (const Member& m : members) {
    for (const auto& [what, text] : faults) {
      SCOPED_TRACE(m.field + ", " + what);
      json::Value envelope = fresh();
      envelope[m.at] = text;
      httpclient::Response got = post(envelope);
      EXPECT_EQ(got.status, 422) << got.body.substr(0, 500);
      EXPECT_TRUE(
          got.body.starts_with("{\"ok\":false,\"error\":\"venta rechazada en «" + m.field + "»: "))
          << got.body.substr(0, 500);
    }
  }
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sale_items WHERE sale_id LIKE 'textos-%'") +
                Central("SELECT COUNT(*) FROM payments WHERE sale_id LIKE 'textos-%'") +
                Central("SELECT COUNT(*) FROM sync_received WHERE sale_id LIKE 'textos-%'"),
            0);

  // The longest text each column takes, all in one sale; the envelope's own members stay
  // out, since they would be laid over the sale's.
  json::Value longest = fresh();
  for (const Member& m : members) {
    if (m.table.empty() || m.table == "sync_received") continue;
    // The limit is looked up in the same table of column rules the program has, so a changed limit
    // moves the test with it.
    longest[m.at] = Longest(domain::TextColumnOf(m.table, m.column).kind);
  }
  // Set by hand, since the loop skips the members of sync_received.
  longest["event_id"] = std::string(64, 'e');
  httpclient::Response stored = post(longest);
  ASSERT_EQ(stored.status, 200) << stored.body.substr(0, 500);
  for (const Member& m : members) {
    if (m.table.empty() || m.table == "sync_received") continue;
    SCOPED_TRACE(m.field);
    const std::string sale = longest["sale"]["id"].get<std::string>();
    // Finds the one row to compare in each table. The sale has a single line and a single payment,
    // so their sale_id is enough; the add-on has no sale_id and is found by the id fresh() gave
    // it.
    const std::string where = m.table == "sales"              ? "id = '" + sale + "'"
                              : m.table == "sale_item_addons" ? "id = '" + sale + "-extra'"
                                                              : "sale_id = '" + sale + "'";
    EXPECT_EQ(Texts("../central/data/pos-tx.db",
                    "SELECT " + m.column + " FROM " + m.table + " WHERE " + where),
              std::vector<std::string>{longest[m.at].get<std::string>()});
  }

  // "Limpiar base" and "Restaurar copia" on the centre: every row comes back as it was.
  const std::string centre_tx = "../central/data/pos-tx.db";
  // A text of the whole database, taken before the wipe and compared after the restore, so that a
  // change in any row it covers shows.
  const std::string before = Contents(centre_tx);
  const std::string root = Root(central_port_);
  Answer wiped = Send(central_port_, "POST", "/admin/tools/db-wipe", "confirm=BORRAR", root);
  ASSERT_TRUE(RedirectMessage(wiped).starts_with("Base de datos limpiada."))
      << RedirectMessage(wiped);
  // Without this the comparison after the restore could pass on a database that was not wiped at
  // all.
  ASSERT_EQ(Central("SELECT COUNT(*) FROM sales"), 0);
  const std::string key = SafetyCopyKey(central_dir_ / "data", "pre-wipe-");
  ASSERT_FALSE(key.empty());
  Answer restored = Send(central_port_, "POST", "/admin/tools/db-import/copy",
                         "confirm=RESTAURAR&copy=" + key, root);
  EXPECT_TRUE(RedirectMessage(restored).starts_with("Copia restaurada: "))
      << RedirectMessage(restored);
  // Compared inside EXPECT_TRUE, so that a failure does not print two copies of the whole
  // database.
  EXPECT_TRUE(Contents(centre_tx) == before);

  // The till's own copy takes back the reference its checkout took.
  const std::string till_before = Contents("pos-tx.db");
  const std::string admin = Root(port_);
  // Unlike the centre, the till has a shift open, so it needs the second confirmation.
  Answer till_wiped =
      Send(port_, "POST", "/admin/tools/db-wipe", "confirm=BORRAR&confirm_open_shift=on", admin);
  ASSERT_TRUE(RedirectMessage(till_wiped).starts_with("Base de datos limpiada."))
      << RedirectMessage(till_wiped);
  const std::string till_copy = SafetyCopyKey(dir_ / "data", "pre-wipe-");
  ASSERT_FALSE(till_copy.empty());
  Answer back = Send(port_, "POST", "/admin/tools/db-import/copy",
                     "confirm=RESTAURAR&copy=" + till_copy, admin);
  EXPECT_TRUE(RedirectMessage(back).starts_with("Copia restaurada: ")) << RedirectMessage(back);
  EXPECT_TRUE(Contents("pos-tx.db") == till_before);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments WHERE length(reference) = 2000"), 1);

  ASSERT_EQ(till.Signal(SIGTERM), 0);
  EXPECT_TRUE(till.Wait(60s));
  ASSERT_EQ(central.Signal(SIGTERM), 0);
  EXPECT_TRUE(central.Wait(60s));
}

// Broken envelopes, with the centre's key: each refusal says in Spanish where the document
// breaks and what was expected, never the parser's English nor a type name, and stores nothing.
TEST_F(SyncProcessTest, BrokenEnvelopesAreRefusedInPlainSpanish) {
  Process central = StartCentral();
  if (HasFatalFailure()) return;
  // Leaves the envelope open after "sale":, so a case adds the sale and one more closing brace.
  const std::string sale_head =
      R"({"event_id":"ev-roto","event_type":"sale_completed","terminal_id":"t-9","sale":)";
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string error;
  };
  // 400 is for an envelope that can't be read, 422 for one that can but whose sale has a member of
  // the wrong kind. Columns count from 1: `{"event_id": "a", "sale": {"id": "x"` has 36
  // characters, so the text cut short ends at column 37, and in the case that closes both braces
  // the word after the blank stands at column 40.
  const Case cases[] = {
      {"a form", "event_id=ev-1", 400,
       "payload inválido: línea 1, columna 1: valor no reconocido (se esperaba un objeto, una "
       "lista, un texto, un número, true, false o null)"},
      {"a comma before the brace", "{\n  \"event_id\": \"a\",\n}", 400,
       "payload inválido: línea 3, columna 1: se esperaba el nombre de un campo entre comillas, "
       "no «}»"},
      {"cut short", R"({"event_id": "a", "sale": {"id": "x")", 400,
       "payload inválido: línea 1, columna 37: el documento termina antes de tiempo (se esperaba "
       "«,» o «}»)"},
      {"a list", "[1, 2]", 400, "payload inválido: se esperaba un objeto JSON"},
      {"a number as the event", R"({"event_id": 5})", 400,
       "payload inválido: se esperaba un texto en «event_id», no un número"},
      {"over the window",
       R"({"event_id":"big","sale":{"id":"big","notes":")" + std::string(3u << 20, 'x') + "\"}}",
       400,
       "payload inválido: el sobre no termina dentro de los 2 MiB permitidos (línea 1, columna "
       "2097153: falta la comilla de cierre)"},
      {"text after the envelope", R"({"event_id": "a", "sale": {"id": "x"}} basura)", 400,
       "payload inválido: línea 1, columna 40: valor no reconocido (se esperaba un objeto, una "
       "lista, un texto, un número, true, false o null)"},
      {"a number after the envelope", R"({"event_id": "a", "sale": {"id": "x"}} 42)", 400,
       "payload inválido: línea 1, columna 41: sobra texto después del documento"},
      {"two envelopes", R"({"event_id": "a"}{"event_id": "b"})", 400,
       "payload inválido: línea 1, columna 18: sobra texto después del documento"},
      {"a text as a quantity", sale_head + R"({"id":"v","items":[{"id":"l","quantity":"2"}]}})",
       422,
       "decodificando venta: se esperaba un número entero en «items[0].quantity», no un texto"},
      {"a list as the sale's total", sale_head + R"({"id":"v","total":[1]}})", 422,
       "decodificando venta: se esperaba un número entero en «total», no una lista"},
      {"a date of another form", sale_head + R"({"id":"v","created_at":"31/01/2026"}})", 422,
       "decodificando venta: se esperaba una fecha y hora RFC 3339 (2026-01-31T14:05:00-03:00) "
       "en «created_at»"},
      {"an add-on that is not an object",
       sale_head + R"({"id":"v","items":[{"id":"l","addons":[{"id":"a"},"b"]}]}})", 422,
       "decodificando venta: se esperaba un objeto en «items[0].addons[1]», no un texto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httpclient::Response got = PostSync(c.body, kKey);
    EXPECT_EQ(got.status, c.status) << got.body.substr(0, 300);
    // The expected answer is built with the same JSON writer, so quotes and accents in the reason
    // are written the same way on both sides.
    json::Value want = {{"ok", false}, {"error", c.error}};
    EXPECT_EQ(got.body, json::Write(want) + "\n");
  }
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sync_received"), 0);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales"), 0);
  ASSERT_EQ(central.Signal(SIGTERM), 0);
  EXPECT_EQ(central.Wait(60s), std::optional<int>(0)) << central.Err();
}

// Envelopes nested a hundred thousand levels deep, with the centre's key: each is refused as a
// bad payload, nothing is stored, and the centre keeps serving.
TEST_F(SyncProcessTest, DeeplyNestedEnvelopesAreRefusedAndTheCentreLivesOn) {
  Process central = StartCentral();
  if (HasFatalFailure()) return;
  // Deep enough to use up the stack of a parser that calls itself for each level, while the body
  // of arrays is just 200,000 bytes and stays inside the 2 MiB window.
  constexpr int kLevels = 100000;
  const std::string arrays = std::string(kLevels, '[') + std::string(kLevels, ']');
  std::string objects;
  // Opens a hundred thousand objects, each the value of "a" in the one around it; the line after
  // puts a 1 in the innermost and closes them all.
  for (int i = 0; i < kLevels; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kLevels, '}');
  const std::string head = R"({"event_id":"ev-hondo","event_type":"sale_completed",)";
  const std::string tail = R"(,"terminal_id":"t-9","document_type":39})";
  // The depth is refused wherever it stands, also in a member the centre has no use for, since the
  // whole document is read before its members are looked at.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"arrays in the sale", head + R"("sale":)" + arrays + tail},
      {"arrays in a member of no meaning",
       head + R"("extra":)" + arrays + R"(,"sale":{"id":"x"})" + tail},
      {"objects in the sale's notes", head + R"("sale":{"id":"x","notes":)" + objects + "}" + tail},
      {"objects as the whole envelope", objects},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    httpclient::Response got = PostSync(body, kKey);
    EXPECT_EQ(got.status, 400) << got.body;
    EXPECT_EQ(got.body,
              "{\"ok\":false,\"error\":\"payload inválido: JSON anidado a más de 64 "
              "niveles\"}\n");
  }
  // An answer of 405 to a GET shows that the server is still up and that its routes work.
  EXPECT_EQ(Send(central_port_, "GET", "/sync").status, 405) << central.Err();
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sync_received"), 0);
  ASSERT_EQ(central.Signal(SIGTERM), 0);
  // Exit status 0 after SIGTERM rules out a crash that the requests might have set off.
  EXPECT_EQ(central.Wait(60s), std::optional<int>(0)) << central.Err();
}

}  // namespace
}  // namespace pos::process
