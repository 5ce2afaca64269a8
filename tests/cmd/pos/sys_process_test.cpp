// The SQL inspector of the real executable: only for a signed-in administrator, reading the
// shop's own databases, and leaving them as they were whatever is typed into it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>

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

}  // namespace
}  // namespace pos::process
