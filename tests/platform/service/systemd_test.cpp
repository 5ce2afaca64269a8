// The systemd service manager against a stand-in systemctl that records its calls, in a
// temporary unit folder.
#include "platform/service/systemd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/service/process.h"
#include "platform/service/signals.h"

namespace pos::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Systemd : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pos-systemd-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ / "units");
    // Records every call; "show" answers the state file; "stop"/"start" fail on demand.
    std::ofstream(dir_ / "systemctl")
        << "#!/bin/sh\n"
        << "echo \"$*\" >> '" << (dir_ / "calls").string() << "'\n"
        << "if [ \"$1\" = show ]; then cat '" << (dir_ / "state").string() << "'; fi\n"
        << "if [ -f '" << (dir_ / "fail").string() << "' ] && [ \"$1\" = \"$(cat '"
        << (dir_ / "fail").string() << "')\" ]; then echo 'Failed: denied' >&2; exit 1; fi\n";
    fs::permissions(dir_ / "systemctl", fs::perms::owner_all);
    SetState("inactive");
    options_.unit_dir = (dir_ / "units").string();
    options_.systemctl = (dir_ / "systemctl").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void SetState(const std::string& s) { std::ofstream(dir_ / "state") << s << "\n"; }
  void FailOn(const std::string& verb) { std::ofstream(dir_ / "fail") << verb; }
  std::string Calls() {
    std::string c = ReadFile(dir_ / "calls");
    fs::remove(dir_ / "calls");
    return c;
  }
  std::unique_ptr<ServiceManager> Connect() {
    SystemdPlatform platform(options_);
    auto m = platform.Connect();
    EXPECT_TRUE(m) << m.error().Message();
    return m ? std::move(*m) : nullptr;
  }
  ServiceSpec Spec() {
    return {"QueltPOS", "QueltPOS Punto de Venta", "Servidor local (HTTP)", "/opt/pos 1/pos",
            "/srv/tienda"};
  }

  fs::path dir_;
  SystemdOptions options_;
};

TEST_F(Systemd, CreateWritesTheUnitAndEnablesIt) {
  auto m = Connect();
  auto s = m->Create(Spec());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(Calls(), "daemon-reload\nenable QueltPOS\n");
  std::string unit = ReadFile(dir_ / "units" / "QueltPOS.service");
  for (const char* line :
       {"Description=QueltPOS Punto de Venta\n", "ExecStart=\"/opt/pos 1/pos\"\n",
        "WorkingDirectory=/srv/tienda\n", "Environment=POS_SERVICE_NAME=QueltPOS\n",
        "Restart=on-failure\n", "RestartSec=5\n", "StartLimitIntervalSec=0\n",
        "WantedBy=multi-user.target\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
  }
  EXPECT_EQ(fs::status(dir_ / "units" / "QueltPOS.service").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  ASSERT_TRUE((*s)->SetRecoveryActions({std::chrono::seconds(7)}, std::chrono::seconds(86400)));
  EXPECT_NE(ReadFile(dir_ / "units" / "QueltPOS.service").find("RestartSec=7\n"),
            std::string::npos);
}

TEST_F(Systemd, AFailedEnableLeavesNoUnitBehind) {
  FailOn("enable");
  auto m = Connect();
  auto s = m->Create(Spec());
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().Message().find("systemctl enable QueltPOS: exit status 1: Failed: denied"),
            std::string::npos)
      << s.error().Message();
  EXPECT_FALSE(fs::exists(dir_ / "units" / "QueltPOS.service"));
  EXPECT_FALSE(m->Open("QueltPOS"));
}

TEST_F(Systemd, UnitTextEscapesWhatSystemdWouldExpand) {
  ServiceSpec spec = Spec();
  spec.program = "/opt/100%/a\"b\\c$HOME";
  auto unit = RenderUnit(spec, 5);
  ASSERT_TRUE(unit);
  EXPECT_NE(unit->find("ExecStart=\"/opt/100%%/a\\\"b\\\\c$$HOME\"\n"), std::string::npos) << *unit;
  spec.working_dir = "/srv/x\nExecStartPre=/bin/evil";
  EXPECT_FALSE(RenderUnit(spec, 5));
}

TEST_F(Systemd, StatesMapToTheServiceStates) {
  auto m = Connect();
  ASSERT_TRUE(m->Create(Spec()));
  auto s = m->Open("QueltPOS");
  ASSERT_TRUE(s);
  struct Case {
    const char* active;
    ServiceState want;
  };
  const Case cases[] = {
      {"active", ServiceState::kRunning},
      {"reloading", ServiceState::kRunning},
      {"activating", ServiceState::kStartPending},
      {"deactivating", ServiceState::kStopPending},
      {"inactive", ServiceState::kStopped},
      {"failed", ServiceState::kStopped},
      {"maintenance", ServiceState::kContinuePending},
  };
  for (const Case& c : cases) {
    SetState(c.active);
    auto state = (*s)->Query();
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, c.want) << c.active;
  }
}

TEST_F(Systemd, StopStartAndDelete) {
  auto m = Connect();
  ASSERT_TRUE(m->Create(Spec()));
  auto s = m->Open("QueltPOS");
  ASSERT_TRUE(s);
  Calls();

  SetState("inactive");
  EXPECT_FALSE((*s)->Stop());  // not running
  EXPECT_EQ(Calls().find("stop"), std::string::npos);

  SetState("active");
  ASSERT_TRUE((*s)->Stop());
  EXPECT_NE(Calls().find("stop --no-block QueltPOS\n"), std::string::npos);

  ASSERT_TRUE((*s)->Start());
  EXPECT_EQ(Calls(), "start --no-block QueltPOS\n");

  ASSERT_TRUE((*s)->Delete());
  EXPECT_EQ(Calls(), "disable QueltPOS\ndaemon-reload\n");
  EXPECT_FALSE(fs::exists(dir_ / "units" / "QueltPOS.service"));
  EXPECT_FALSE(m->Open("QueltPOS"));
}

TEST_F(Systemd, ConnectNeedsTheUnitFolderAndSystemctl) {
  SystemdOptions missing_dir = options_;
  missing_dir.unit_dir = (dir_ / "nowhere").string();
  EXPECT_FALSE(SystemdPlatform(missing_dir).Connect());
  SystemdOptions missing_tool = options_;
  missing_tool.systemctl = (dir_ / "no-systemctl").string();
  EXPECT_FALSE(SystemdPlatform(missing_tool).Connect());
}

TEST(ServiceDetection, NeedsTheUnitVariableAndSystemdsInvocation) {
  struct Case {
    const char* name;
    const char* invocation;
    bool want;
  };
  const Case cases[] = {
      {nullptr, nullptr, false}, {"QueltPOS", nullptr, false}, {nullptr, "abc", false},
      {"", "abc", false},        {"QueltPOS", "abc", true},
  };
  for (const Case& c : cases) {
    c.name ? setenv(kServiceNameEnv, c.name, 1) : unsetenv(kServiceNameEnv);
    c.invocation ? setenv("INVOCATION_ID", c.invocation, 1) : unsetenv("INVOCATION_ID");
    auto got = SystemdPlatform().StartedByServiceManager();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
  unsetenv(kServiceNameEnv);
  unsetenv("INVOCATION_ID");
}

TEST(Process, CommandsReportOutputAndStatus) {
  auto ok = RunCommand({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->exit_code, 3);
  EXPECT_NE(ok->output.find("out\n"), std::string::npos);
  EXPECT_NE(ok->output.find("err\n"), std::string::npos);
  EXPECT_FALSE(RunCommand({"/nonexistent/program"}));
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(fs::exists(*exe));
  EXPECT_TRUE(exe->ends_with("/platform_service_systemd_test")) << *exe;
}

TEST(Process, DetachedChildrenDoNotInheritBlockedSignals) {
  BlockTerminationSignals();
  auto pid = StartDetached({"sleep", "30"}, false);
  ASSERT_TRUE(pid) << pid.error().Message();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(kill(*pid, SIGTERM), 0);
  // The background waiter reaps it once SIGTERM ended it.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gone = kill(*pid, 0) != 0;
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace pos::platform
