// Writes sent by a page of another site, through the real executable: a request with a session
// and no Origin is judged by its Referer as it would be by an Origin; with neither it passes, as
// other tills and scripts send it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

TEST_F(ConsoleFolder, AWriteWithoutAnOriginIsJudgedByItsReferer) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  const std::string own = "http://127.0.0.1:" + std::to_string(port_);
  struct Case {
    const char* name;  // the user the request would make
    std::string headers;
    bool refused;
  } cases[] = {
      {"Ana", "Referer: http://evil.example/premio.html\r\n", true},
      {"Berta", "Referer: http://127.0.0.1.evil.example:" + std::to_string(port_) + "/\r\n", true},
      {"Carla", "Referer: https://evil.example/?volver=" + own + "/admin\r\n", true},
      {"Diana", "Referer: " + own + "/admin?section=cashiers\r\n", false},
      {"Elena", "Origin: " + own + "\r\nReferer: http://evil.example/\r\n", false},
      {"Fabiola", "Origin: http://evil.example\r\nReferer: " + own + "/admin\r\n", true},
      {"Gloria", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string form = std::string("name=") + c.name + "&pin=1357&role=cajero";
    Answer a = SendRaw(
        port_, "POST /admin/cashiers/create HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                   "\r\nConnection: close\r\nCookie: " + root + "\r\n" + c.headers +
                   "Content-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: " +
                   std::to_string(form.size()) + "\r\n\r\n" + form);
    const int64_t made = Count(
        "pos-mt.db", std::string("SELECT COUNT(*) FROM cashiers WHERE name = '") + c.name + "'");
    if (c.refused) {
      EXPECT_EQ(a.status, 403) << a.body;
      EXPECT_NE(a.body.find("Acceso denegado: solicitud enviada desde otro sitio."),
                std::string::npos)
          << a.body;
      EXPECT_EQ(made, 0);
    } else {
      EXPECT_EQ(a.status, 303) << a.body;
      EXPECT_EQ(made, 1);
    }
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

}  // namespace
}  // namespace pos::process
