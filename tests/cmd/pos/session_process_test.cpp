// Sessions of the real executable: each login its own, ended by logout and by the console's
// changes to its holder, and still open after a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

std::string LoginCookie(int port, const std::string& form) {
  Answer login = Send(port, "POST", "/login", form);
  EXPECT_EQ(login.status, 302) << form << "\n" << login.body;
  std::string token = Find(login.head, "pos-session=([^;\\r\\n]+)");
  EXPECT_FALSE(token.empty()) << login.head;
  return "pos-session=" + token;
}

int AdminStatus(int port, const std::string& cookie) {
  return Send(port, "GET", "/admin", "", cookie).status;
}

TEST_F(WorkingFolder, SessionsEndAtLogoutAndHolderChangesAndSurviveARestart) {
  ASSERT_EQ(setenv("POS_ROOT_PASSWORD", "clave-raiz-1", 1), 0);
  WriteSetup();
  WriteCaf();
  std::vector<std::string> root;
  std::string ana_id;
  {
    Process p = Process::Start(dir_);
    WaitReady(p);

    // Two logins of the same user in the same second are two sessions.
    for (int i = 0; i < 3; ++i)
      root.push_back(LoginCookie(port_, "username=root&password=clave-raiz-1"));
    EXPECT_NE(root[0], root[1]);
    EXPECT_NE(root[1], root[2]);
    for (const auto& c : root) EXPECT_EQ(AdminStatus(port_, c), 200);

    Answer out = Send(port_, "POST", "/logout", "", root[0]);
    EXPECT_EQ(out.status, 302);
    EXPECT_EQ(AdminStatus(port_, root[0]), 302);  // the old token leads to the login again
    EXPECT_EQ(AdminStatus(port_, root[1]), 200);

    Answer made =
        Send(port_, "POST", "/admin/cashiers/create", "name=Ana&pin=5678&role=admin", root[1]);
    ASSERT_EQ(made.status, 303) << made.body;
    auto ids = Texts("pos-mt.db", "SELECT id FROM cashiers WHERE name = 'Ana'");
    ASSERT_EQ(ids.size(), 1u);
    ana_id = ids[0];
    const std::string edit = "/admin/cashiers/edit/" + ana_id;

    struct Change {
      const char* name;
      std::string form;   // the edit form as the console posts it
      std::string login;  // Ana's credentials before the change
    };
    const std::vector<Change> changes = {
        {"new PIN", "name=Ana&pin=8765&role=admin&is_active=on", "username=Ana&password=5678"},
        {"new role", "name=Ana&pin=&role=cajero&is_active=on", "username=Ana&password=8765"},
        {"deactivated", "name=Ana&pin=&role=cajero", "username=Ana&password=8765"},
    };
    for (const auto& c : changes) {
      SCOPED_TRACE(c.name);
      std::string ana = LoginCookie(port_, c.login);
      // Before the change: an administrator opens the console, a cashier is refused (403).
      const int before = AdminStatus(port_, ana);
      EXPECT_TRUE(before == 200 || before == 403) << before;
      Answer saved = Send(port_, "POST", edit, c.form, root[1]);
      ASSERT_EQ(saved.status, 303) << saved.body;
      // After: no session at all, whatever role the token was signed with.
      EXPECT_EQ(AdminStatus(port_, ana), 302);
    }
    // Saving the form unchanged ends nobody's session.
    ASSERT_EQ(Send(port_, "POST", edit, "name=Ana&pin=&role=cajero&is_active=on", root[1]).status,
              303);
    std::string ana = LoginCookie(port_, "username=Ana&password=8765");
    ASSERT_EQ(Send(port_, "POST", edit, "name=Ana&pin=&role=cajero&is_active=on", root[1]).status,
              303);
    EXPECT_EQ(AdminStatus(port_, ana), 403);
    ASSERT_EQ(Send(port_, "POST", "/admin/cashiers/delete/" + ana_id, "", root[1]).status, 303);
    EXPECT_EQ(AdminStatus(port_, ana), 302);

    ASSERT_EQ(p.Signal(SIGTERM), 0);
    ASSERT_TRUE(p.Wait(30s));
  }
  // The sessions file keeps digests only.
  const std::string file = ReadFile(dir_ / "data" / "sessions.json");
  EXPECT_NE(file.find("\"root\""), std::string::npos) << file;
  EXPECT_EQ(file.find(Find(root[1], "pos-session=([^.]+)")), std::string::npos);

  Process again = Process::Start(dir_);
  WaitReady(again);
  unsetenv("POS_ROOT_PASSWORD");
  EXPECT_EQ(AdminStatus(port_, root[1]), 200);
  EXPECT_EQ(AdminStatus(port_, root[2]), 200);
  EXPECT_EQ(AdminStatus(port_, root[0]), 302);
  ASSERT_EQ(again.Signal(SIGTERM), 0);
  ASSERT_TRUE(again.Wait(30s));
}

}  // namespace
}  // namespace pos::process
