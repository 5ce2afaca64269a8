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
    }
  }
  EXPECT_EQ(busy, kStatements - 2);
  // Once they ended, the slots are free again.
  Answer next = Send(port_, "POST", "/sys/query", "sql_query=" + Escape("SELECT 41 + 1"), root);
  EXPECT_NE(next.body.find("42"), std::string::npos) << next.body;

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  ASSERT_TRUE(p.Wait(30s));
}

}  // namespace
}  // namespace pos::process
