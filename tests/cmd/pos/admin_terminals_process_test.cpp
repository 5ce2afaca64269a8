// The console's card-terminal sections through the real executable: the pinpad's commands run
// on the bridge (faked on 127.0.0.1) and show its answer; the provider left unconfigured says
// how to turn it on; commands are POST only and need a signed-in administrator.
#include <gtest/gtest.h>

#include <string>

#include "cmd/pos/pos_process.h"
#include "fakes/fake_bridge.h"

namespace pos::process {
namespace {

TEST_F(WorkingFolder, TheAdministratorRunsTheTerminalCommands) {
  fakes::FakeBridge bridge;
  ASSERT_TRUE(bridge.Start());
  bridge.SetAnswer("POST", "/poll", {200, R"({"ok":true,"code":"00"})"});
  WriteSetup(R"(, "auth": {"root_user": "jefa", "root_password_hash": "Clave-Jefa-77"},)"
             R"( "tbk": {"enabled": true, "base_url": ")" +
             bridge.BaseURL() + R"("})");
  WriteCaf();
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;

  Answer anonymous = Send(port_, "POST", "/admin/tbk/poll");
  EXPECT_NE(anonymous.status, 200);
  EXPECT_TRUE(bridge.RequestsTo("/poll").empty());

  Answer login = Send(port_, "POST", "/login", "username=jefa&password=Clave-Jefa-77");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");

  for (const char* section : {"tbk", "mpago"}) {
    Answer page = Send(port_, "GET", std::string("/admin/") + section, "", cookie);
    EXPECT_EQ(page.status, 200) << section;
    EXPECT_EQ(page.body.find("Resultado:"), std::string::npos) << section;
    EXPECT_EQ(Send(port_, "GET", std::string("/admin/") + section + "/health", "", cookie).status,
              405)
        << section;
  }

  Answer poll = Send(port_, "POST", "/admin/tbk/poll", "", cookie);
  EXPECT_EQ(poll.status, 200);
  EXPECT_EQ(bridge.RequestsTo("/poll").size(), 1u);
  EXPECT_NE(poll.body.find("{\n  &quot;ok&quot;: true,\n  &quot;code&quot;: &quot;00&quot;\n}"),
            std::string::npos)
      << poll.body;
  Answer unknown = Send(port_, "POST", "/admin/tbk/refund-all", "", cookie);
  EXPECT_NE(unknown.body.find("acción desconocida: refund-all"), std::string::npos)
      << unknown.status << unknown.body;

  Answer off = Send(port_, "POST", "/admin/mpago/health", "", cookie);
  EXPECT_EQ(off.status, 200);
  EXPECT_NE(off.body.find("Integración MercadoPago deshabilitada."), std::string::npos) << off.body;
}

}  // namespace
}  // namespace pos::process
