// The service entry: the process flag, the log file and the exit code of the protocol. It
// changes process-wide state, so it has a binary of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "cmd/pos/browser_open.h"
#include "cmd/pos/process_state.h"
#include "cmd/pos/run.h"
#include "cmd/pos/service_mode.h"
#include "platform/service/fake_service_manager.h"

namespace pos::app {
namespace {

namespace fs = std::filesystem;
using platform::ServiceControl;
using platform::ServiceState;

TEST(ServiceEntry, RunsUnderTheServiceManagerAndLogsToItsFile) {
  char tmpl[] = "/tmp/pos-service-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  fs::path previous = fs::current_path();
  fs::current_path(dir);

  platform::testing::FakeServiceWorld world;
  world.controls = {ServiceControl::kInterrogate, ServiceControl::kStop};
  platform::testing::FakeServicePlatform platform(world);
  bool saw_cancel = false;
  int code = RunAsService(platform, [&](checkout::CancelToken& run) {
    EXPECT_TRUE(RunningAsService());
    run.WaitFor(std::chrono::seconds(30));
    saw_cancel = run.Cancelled();
  });
  log::UseStderr();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(world.reported.back(), ServiceState::kStopPending);

  std::stringstream text;
  text << std::ifstream(dir / "pos-service.log").rdbuf();
  EXPECT_NE(text.str().find("Iniciando QueltPOS como servicio de Windows"), std::string::npos)
      << text.str();

  // Under the service manager no browser is opened, whatever the settings say.
  config::Config cfg;
  cfg.server.open_browser_on_start = true;
  cfg.server.port = 8080;
  checkout::CancelToken run;
  EXPECT_FALSE(MaybeOpenBrowser(run, cfg).joinable());

  // The administration's stop goes through the service manager and leaves the run alone.
  NewSystemControl(run, &platform).Stop();
  EXPECT_FALSE(run.Cancelled());
  EXPECT_EQ(world.requests, std::vector<std::string>{"stop QueltPOS"});

  // A restart asked under the service manager is a service restart, not a new process.
  RestartRequested().store(true);
  MaybeRelaunchAfterUpdate(&platform);
  EXPECT_EQ(world.requests.back(), "restart QueltPOS");
  RestartRequested().store(false);

  fs::current_path(previous);
  fs::remove_all(dir);
}

TEST(ServiceEntry, ADispatcherFailureIsLogged) {
  platform::testing::FakeServiceWorld world;  // no controls: the dispatcher fails
  platform::testing::FakeServicePlatform platform(world);
  char tmpl[] = "/tmp/pos-service-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  fs::path previous = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(RunAsService(platform, [](checkout::CancelToken&) {}), 0);
  log::UseStderr();
  std::stringstream text;
  text << std::ifstream(dir / "pos-service.log").rdbuf();
  EXPECT_NE(text.str().find("Error ejecutando el servicio: the fake has no dispatcher"),
            std::string::npos);
  fs::current_path(previous);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pos::app
