// The real executable refusing a wrong method on its routes: the selling screen, the login, the
// backup and the static files in Spanish, the console's restart, update and printer-test
// actions in their own words, each with the methods the route takes; and nothing refused runs.
#include <gtest/gtest.h>

#include <string>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

std::string Header(const Answer& a, const std::string& name) {
  return Find(a.head, name + ": ([^\r\n]*)");
}

class MethodRefusal : public ConsoleFolder {};

TEST_F(MethodRefusal, EachRouteRefusesInItsOwnWords) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  const std::string root = Login("root", kRootPassword);

  struct Case {
    std::string method, path;
    bool signed_in;
    std::string allow, body;
  };
  const std::string kTill = "Metodo no permitido\n";
  const std::string kConsole = "Metodo no permitido\n";
  const Case cases[] = {
      {"GET", "/shift/report/s-1/email", false, "POST", kTill},
      {"PUT", "/shift/report/s-1/email", false, "POST", kTill},
      {"PUT", "/login", false, "GET, HEAD, POST", kTill},
      {"DELETE", "/login", false, "GET, HEAD, POST", kTill},
      {"GET", "/pos/database/backup", true, "POST", kTill},
      {"GET", "/pos/pay", false, "POST", kTill},
      {"GET", "/logout", false, "POST", kTill},
      {"POST", "/static/none.css", false, "GET, HEAD", kTill},
      {"DELETE", "/tema/tema.json", false, "GET, HEAD", kTill},
      {"GET", "/admin/system/restart", true, "POST", kConsole},
      {"GET", "/admin/system/stop", true, "POST", kConsole},
      {"GET", "/admin/update/apply", true, "POST", kConsole},
      {"PUT", "/admin/update/config", true, "POST", kConsole},
      {"GET", "/admin/settings/print-test/cut", true, "POST", kConsole},
      {"GET", "/admin/settings/print-test/comanda", true, "POST", kConsole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    Answer a = Send(port_, c.method, c.path, "", c.signed_in ? root : "");
    EXPECT_EQ(a.status, 405);
    EXPECT_EQ(Header(a, "Allow"), c.allow);
    EXPECT_EQ(a.body, c.body);
    EXPECT_NE(a.head.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << a.head;
  }

  // The access check still comes first: without a session the backup is a way to the login.
  Answer anonymous = Send(port_, "GET", "/pos/database/backup");
  EXPECT_EQ(anonymous.status, 302);
  EXPECT_TRUE(Header(anonymous, "Location").starts_with("/login")) << anonymous.head;

  // The refused stop stopped nothing and the refused backup wrote nothing.
  EXPECT_EQ(Send(port_, "GET", "/pos", "", root).status, 200);
  EXPECT_FALSE(fs::exists(dir_ / "data" / "bk"));

  // What nothing serves is not found, in Spanish, wherever it is asked for; and so is a shift
  // nobody has.
  struct Missing {
    std::string path;
    std::string body;
  };
  const Missing missing[] = {
      {"/static/none.css", "Página no encontrada\n"},
      {"/static/vendor/none.js", "Página no encontrada\n"},
      {"/tema/none.png", "Página no encontrada\n"},
      {"/admin/tools/db-dumps/none.json", "Página no encontrada\n"},
      {"/shift/report/no-existe", "Jornada no encontrada\n"},
  };
  for (const Missing& m : missing) {
    SCOPED_TRACE(m.path);
    Answer a = Send(port_, "GET", m.path, "", root);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, m.body);
  }
  // A product nobody has, at the factor prompt (the cart asks for a shift first).
  Answer factor = Send(port_, "GET", "/pos/cart/factor?product_id=no-existe", "", root);
  EXPECT_EQ(factor.status, 404);
  EXPECT_EQ(factor.body, "Producto no encontrado\n");
}

}  // namespace
}  // namespace pos::process
