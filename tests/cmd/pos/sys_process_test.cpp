// The SQL inspector of the real executable: only for a signed-in administrator, reading the
// shop's own databases, and leaving them as they were whatever is typed into it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

TEST_F(WorkingFolder, InspectorReadsForAdministratorsAndChangesNothing) {
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  unsetenv("POS_ROOT_PASSWORD");

  EXPECT_EQ(Send(port_, "GET", "/sys/").status, 302);  // to the login
  Answer cashier = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
  const std::string cashier_cookie =
      "pos-session=" + Find(cashier.head, "pos-session=([^;\\r\\n]+)");
  EXPECT_EQ(Send(port_, "GET", "/sys/", "", cashier_cookie).status, 403);

  Answer login = Send(port_, "POST", "/login", "username=root&password=clave-raiz-1");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");

  Answer page = Send(port_, "GET", "/sys/?table=products", "", cookie);
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("dbo.products"), std::string::npos);
  Answer tx = Send(port_, "GET", "/sys/?db=tx", "", cookie);
  EXPECT_NE(tx.body.find("/sys/?table=sales&amp;db=tx"), std::string::npos);

  Answer pins = Send(port_, "POST", "/sys/query",
                     "sql_query=" + Escape("SELECT name, pin FROM cashiers"), cookie);
  ASSERT_EQ(pins.status, 200);
  EXPECT_NE(pins.body.find("Cajero Prueba"), std::string::npos);
  EXPECT_EQ(pins.body.find("$2"), std::string::npos);  // no hash reaches the page

  for (const char* sql : {"DELETE FROM products", "PRAGMA foreign_keys = OFF",
                          "PRAGMA journal_mode(delete)", "SELECT 1; DROP TABLE products"}) {
    Answer refused = Send(port_, "POST", "/sys/query", "sql_query=" + Escape(sql), cookie);
    EXPECT_EQ(refused.status, 200) << sql;
    EXPECT_NE(refused.body.find("sys-error"), std::string::npos) << sql;
  }
  Answer status = Send(port_, "GET", "/sys/status", "", cookie);
  EXPECT_EQ(status.status, 200);
  EXPECT_NE(status.body.find("\"active\":\"mt\""), std::string::npos);

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_TRUE(p.Wait(30s));
  EXPECT_GT(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), 0);
  EXPECT_EQ(Texts("pos-mt.db", "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

// Statements that never end on their own (cut only by the inspector's time limit) sent all at
// once: two run, the others are refused at once, and the till keeps selling meanwhile.
TEST_F(WorkingFolder, EndlessInspectorStatementsLeaveTheTillItsWorkers) {
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  unsetenv("POS_ROOT_PASSWORD");

  Answer login = Send(port_, "POST", "/login", "username=root&password=clave-raiz-1");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string root = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  Answer cashier = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
  const std::string till = "pos-session=" + Find(cashier.head, "pos-session=([^;\\r\\n]+)");
  Answer shift = Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", till);
  ASSERT_EQ(shift.status, 200);

  const std::string endless =
      "sql_query=" +
      Escape(
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n");
  constexpr int kStatements = 10;
  std::vector<Answer> answers(kStatements);
  std::atomic<int> answered{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < kStatements; ++i) {
    senders.emplace_back([&, i] {
      answers[i] = Send(port_, "POST", "/sys/query", endless, root);
      answered.fetch_add(1);
    });
  }
  // All but the two running ones come back at once; a long wait here is a hang, not slowness.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (answered.load() < kStatements - 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(answered.load(), kStatements - 2);

  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", till);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_EQ(added.status, 200) << added.body;
    EXPECT_NE(added.body.find("cart-item"), std::string::npos) << added.body;
    std::cout << "cart add " << i + 1 << " beside two endless statements: " << took.count()
              << " ms\n";
  }
  // The adds were answered while both statements still ran.
  EXPECT_EQ(answered.load(), kStatements - 2);
  for (auto& t : senders) t.join();

  int busy = 0;
  for (const auto& a : answers) {
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("sys-error"), std::string::npos) << a.body;  // busy or cut, never rows
    if (a.body.find("Hay otra consulta en curso; intente en unos segundos") != std::string::npos) {
      ++busy;
    } else {
      // Cut by the limit, said in Spanish after the statement's own place in the fragment.
      EXPECT_NE(a.body.find("consulta interrumpida: superó el límite de 20 s"), std::string::npos)
          << a.body;
      EXPECT_EQ(a.body.find("interrupted"), std::string::npos) << a.body;
    }
  }
  EXPECT_EQ(busy, kStatements - 2);
  // Once they ended, the slots are free again.
  Answer next = Send(port_, "POST", "/sys/query", "sql_query=" + Escape("SELECT 41 + 1"), root);
  EXPECT_NE(next.body.find("42"), std::string::npos) << next.body;

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_TRUE(p.Wait(30s));
}

// A field of the server's status file in kB: "VmRSS" (resident now) or "VmHWM" (its peak).
int64_t ResidentKB(pid_t pid, const std::string& field) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::string kb = Find(status, field + ":\\s*([0-9]+) kB");
  return kb.empty() ? -1 : std::stoll(kb);
}

// Statements whose values run to megabytes: each value shows 64 KB and its length, a result
// stops at 8 MB, so the server's peak stays near its idle size whatever is asked.
TEST_F(WorkingFolder, LongInspectorValuesKeepTheServerSmall) {
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  WriteSetup();
  WriteCaf();
#if defined(__SANITIZE_ADDRESS__)
  // The database builds each 10 MB value and frees it at the next row; under the sanitizer a
  // freed block waits in a quarantine (256 MB by default) before its memory is used again, so
  // the quarantine, not the server, would fill: the server gets a small one.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asan_before = asan != nullptr ? asan : "";
  setenv("ASAN_OPTIONS", (asan_before + ":quarantine_size_mb=8").c_str(), 1);
#endif
  Process p = Process::Start(dir_);
#if defined(__SANITIZE_ADDRESS__)
  setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
#endif
  WaitReady(p);
  unsetenv("POS_ROOT_PASSWORD");
  if (HasFatalFailure()) return;
  Answer login = Send(port_, "POST", "/login", "username=root&password=clave-raiz-1");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string root = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  // The first answers warm the server's own caches up, so the figures below are the
  // statements' alone.
  ASSERT_EQ(Send(port_, "POST", "/sys/query",
                 "sql_query=" + Escape("SELECT zeroblob(100000) FROM products"), root)
                .status,
            200);

  // The result's cap needs values just over the shown length, not values as long as the
  // first case's: building 128 values of 10 MB can outlast the 20 s limit on a busy machine.
  struct Case {
    int rows;
    int value_bytes;
    std::string cut;
    std::string shows;
  };
  const Case cases[] = {
      {50, 10'000'000, "\u2026 (10.000.000 bytes)", "50 filas."},
      {200, 200'000, "\u2026 (200.000 bytes)", "Resultado truncado: supera 8 MB"},
  };
  for (const Case& c : cases) {
    const std::string sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT " +
                            std::to_string(c.rows) + ") SELECT zeroblob(" +
                            std::to_string(c.value_bytes) + ") FROM c";
    // Writing 5 there starts the peak afresh from the present size.
    WriteFile("/proc/" + std::to_string(p.pid) + "/clear_refs", "5");
    const int64_t idle = ResidentKB(p.pid, "VmRSS");
    ASSERT_GT(idle, 0);
    Answer a = Send(port_, "POST", "/sys/query", "sql_query=" + Escape(sql), root);
    const int64_t peak = ResidentKB(p.pid, "VmHWM");
    ASSERT_EQ(a.status, 200) << c.rows << ": " << a.body;
    EXPECT_NE(a.body.find(c.cut), std::string::npos) << c.rows;
    EXPECT_NE(a.body.find(c.shows), std::string::npos) << c.rows;
    std::cout << c.rows << " rows of " << c.value_bytes << "-byte values: idle " << idle / 1024
              << " MB, peak " << peak / 1024 << " MB\n";
    EXPECT_LT(peak - idle, 100 * 1024) << c.rows;
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_TRUE(p.Wait(30s));
}

}  // namespace
}  // namespace pos::process
