// Two real executables, a till and its central server, on the loopback: every sale made on the
// till reaches the centre exactly once although the centre goes down and comes back halfway,
// and an event the centre refuses is set aside without holding back the sales behind it. The
// centre's "/sync" is also reached directly, as a till does: no session, no Origin, the key.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "base/json.h"
#include "cmd/pos/pos_process.h"
#include "platform/httpclient/httpclient.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

constexpr char kKey[] = "clave-de-la-cadena-7c1e";
constexpr int kSales = 200;

// The first column of the first row, or -1; the database may be in use by its server.
int64_t CountIn(const fs::path& file, const std::string& sql) {
  sqlite3* h = nullptr;
  int64_t out = -1;
  if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      out = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return out;
}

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

size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class SyncProcessTest : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    central_dir_ = dir_ / "central";
    fs::create_directories(central_dir_);
    central_port_ = FreePort();
    WriteFile(central_dir_ / "setup.json", R"({
  "company": {"id": "co-1", "name": "Cadena Prueba", "branch_id": "br-central", "branch_name": "Casa Matriz"},
  "terminal": {"id": "central", "name": "Servidor central"},
  "server": {"host": "127.0.0.1", "port": )" + std::to_string(central_port_) +
                                               R"(},
  "cloud": {"enabled": true, "api_key": ")" + kKey +
                                               R"("}
})");
    WriteSetup(
        R"(, "auth": {"test_cashier_pin": "1234"}, "cloud": {"enabled": true, "endpoint": "http://127.0.0.1:)" +
        std::to_string(central_port_) + R"(/", "api_key": ")" + kKey +
        R"(", "sync_interval_seconds": 1})");
    // Room for every sale's folio.
    for (const fs::path& d : {dir_, central_dir_}) {
      WriteFile(d / "caf.json", R"({"fecha_carga": "2026-01-01", "folio_inicial": 1,
      "folio_final": 5000, "folio_actual": 0, "alerta_folios_pct": 10})");
    }
  }

  Process StartCentral() {
    Process c = Process::Start(central_dir_);
    EXPECT_TRUE(WaitForServer(central_port_, 90s)) << c.Err();
    return c;
  }
  int64_t Central(const std::string& sql) {
    return CountIn(central_dir_ / "data" / "pos-tx.db", sql);
  }
  int64_t Till(const std::string& sql) { return CountIn(dir_ / "data" / "pos-tx.db", sql); }

  void Sell(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(
          Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie_).status,
          200);
      Answer paid =
          Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=10000", cookie_);
      ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
    }
  }

  // Waits until `done` holds, polling; false after `limit`.
  static bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(200ms);
    }
    return true;
  }

  httpclient::Response PostSync(const std::string& body, const std::string& key) {
    httpclient::Client client;
    httpclient::Request req;
    req.method = "POST";
    req.url = "http://127.0.0.1:" + std::to_string(central_port_) + "/sync";
    req.headers = {
        {"Content-Type", "application/json"}, {"X-API-Key", key}, {"X-Terminal-ID", "t-9"}};
    req.body = body;
    auto res = client.Do(req);
    EXPECT_TRUE(res) << (res ? "" : res.error().Message());
    return res.value_or(httpclient::Response{});
  }

  fs::path central_dir_;
  int central_port_ = 0;
  std::string cookie_;
};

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
  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") >= 20; }, 60s))
      << till.Err();
  ASSERT_EQ(central.Signal(SIGTERM), 0);
  ASSERT_EQ(central.Wait(60s), std::optional<int>(0)) << central.Err();
  // While the centre is down the till keeps selling; its pushes fail and stay pending.
  Sell(kSales / 2);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Eventually(
      [&] {
        return Till("SELECT COUNT(*) FROM outbox_events WHERE last_error LIKE 'sending request%'") >
               0;
      },
      30s));
  Process restarted = StartCentral();
  if (HasFatalFailure()) return;

  ASSERT_TRUE(Eventually([&] { return Central("SELECT COUNT(*) FROM sales") == kSales; }, 120s))
      << "centre has " << Central("SELECT COUNT(*) FROM sales") << "\n"
      << till.Err();
  ASSERT_TRUE(Eventually(
      [&] { return Till("SELECT COUNT(*) FROM sales WHERE synced_at IS NULL") == 0; }, 30s));
  ASSERT_TRUE(Eventually(
      [&] { return Till("SELECT refusals FROM outbox_events WHERE id = 'poison'") == 5; }, 60s))
      << till.Err();

  EXPECT_EQ(Till("SELECT COUNT(*) FROM sales"), kSales);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sync_received"), kSales);
  EXPECT_EQ(
      Central("SELECT COUNT(DISTINCT event_id) FROM sync_received WHERE event_id <> 'poison'"),
      kSales);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales WHERE terminal_id = 't-1' AND branch_id = 'br-1' "
                    "AND synced_at IS NOT NULL"),
            kSales);
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sale_items"), Till("SELECT COUNT(*) FROM sale_items"));
  EXPECT_EQ(Central("SELECT COUNT(*) FROM payments"), Till("SELECT COUNT(*) FROM payments"));
  EXPECT_EQ(Central("SELECT SUM(total) FROM sales"), Till("SELECT SUM(total) FROM sales"));
  EXPECT_EQ(Till("SELECT COUNT(*) FROM outbox_events WHERE sent_at IS NULL"), 1);
  EXPECT_EQ(
      Central("SELECT COUNT(*) FROM sale_items WHERE sale_id NOT IN (SELECT id FROM sales)") +
          Central("SELECT COUNT(*) FROM payments WHERE sale_id NOT IN (SELECT id FROM sales)"),
      0);

  // The centre's route itself, as a till reaches it: no session and no Origin, just the key.
  httpclient::Response wrong = PostSync(R"({"event_id":"x"})", "otra-clave");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, "{\"ok\":false,\"error\":\"no autorizado\"}\n");
  std::string huge =
      R"({"event_id":"big","sale":{"id":"big","notes":")" + std::string(3u << 20, 'x') + "\"}}";
  httpclient::Response too_big = PostSync(huge, kKey);
  EXPECT_EQ(too_big.status, 400);
  EXPECT_TRUE(too_big.body.starts_with(R"({"ok":false,"error":"payload inválido: )"))
      << too_big.body.substr(0, 300);
  EXPECT_LT(too_big.body.size(), 1000u) << "the refusal does not echo the body";
  std::string dte = R"({"event_id":"dte-1","event_type":"dte_emitted","sale":{"id":"z"}})";
  httpclient::Response ignored = PostSync(dte, kKey);
  EXPECT_EQ(ignored.status, 200);
  EXPECT_EQ(ignored.body, "{\"ok\":true,\"sale_id\":\"\",\"duplicate\":true}\n");
  EXPECT_EQ(Central("SELECT COUNT(*) FROM sales"), kSales);

  for (Process* p : {&till, &restarted}) {
    ASSERT_EQ(p->Signal(SIGTERM), 0);
    ASSERT_EQ(p->Wait(60s), std::optional<int>(0)) << p->Err();
  }
  const std::string log = till.Err();
  EXPECT_EQ(Occurrences(log, "Sync: event poison set aside after 5 refusals"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Cloud sync started (interval: 1s)"), 1u);
  EXPECT_EQ(log.find(kKey), std::string::npos);
  EXPECT_EQ(restarted.Err().find(kKey), std::string::npos);
  EXPECT_NE(restarted.Err().find("[sync] error recibiendo evento poison: la venta no tiene id"),
            std::string::npos);
}

}  // namespace
}  // namespace pos::process
