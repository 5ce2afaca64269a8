// The service command and the service handler's status protocol, against the fake manager.
#include "cmd/pos/service_mode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/service/fake_service_manager.h"

namespace pos::app {
namespace {

using platform::ServiceControl;
using platform::ServiceState;
using platform::testing::FakeServicePlatform;
using platform::testing::FakeServiceWorld;

// A service command run entirely in memory: tests set up and inspect world, and the commands act
// on it through platform. Since platform is built from world, world has to be declared first. Each
// case makes its own Console, so no installed service, state or count leaks into the next.
struct Console {
  FakeServiceWorld world;
  FakeServicePlatform platform{world};
  std::string out;

  // The print callback captures this, so the environment must not outlive the Console or be used
  // after it moves. Run builds a new one for each command, while the text in out keeps growing
  // until a test clears it.
  ServiceCommandEnv Env() {
    ServiceCommandEnv env;
    env.platform = &platform;
    env.print = [this](const std::string& s) { out += s; };
    env.executable = [] { return Result<std::string>("/opt/pos/pos"); };
    env.working_dir = "/opt/pos";
    env.program_name = "pos";
    // Short enough for the test that runs into the timeout, yet with room for about 60 polls 5 ms
    // apart. StopFailures checks this same 300 ms as its lower bound, so change both together.
    env.stop_wait = std::chrono::milliseconds(300);
    env.poll = std::chrono::milliseconds(5);
    return env;
  }
  Status Run(std::vector<std::string> words) { return HandleServiceCommand(words, Env()); }
  // Clears the install message, so later comparisons of out see only the command under test. A
  // failed ASSERT here returns from Install alone; the calling test goes on.
  void Install() {
    ASSERT_TRUE(Run({"install"}));
    out.clear();
  }
};

// Success becomes the empty string, so one EXPECT_EQ checks both whether a command failed and its
// exact message.
std::string ErrorText(const Status& st) {
  return st ? "" : st.error().Message();
}

TEST(ServiceCommand, WordsAreCheckedBeforeAnythingElse) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // empty: succeeds
  };
  // Matching ignores case and surrounding spaces, as "  STATUS  " shows, but the refusal quotes
  // the word as typed: capitals and spaces stay and an inner quote gets a backslash. Words after
  // the subcommand are ignored.
  const Case cases[] = {
      {{}, "uso: pos service install|uninstall|start|stop|status"},
      {{"Restart"}, "subcomando desconocido \"Restart\" (use install|uninstall|start|stop|status)"},
      {{" re\"st "},
       "subcomando desconocido \" re\\\"st \" (use install|uninstall|start|stop|status)"},
      {{"  STATUS  "}, ""},
      {{"status", "extra", "words"}, ""},
  };
  for (const Case& c : cases) {
    Console console;
    EXPECT_EQ(ErrorText(console.Run(c.words)), c.error);
  }
}

TEST(ServiceCommand, InstallCreatesTheServiceOnceWithItsRecovery) {
  Console c;
  ASSERT_TRUE(c.Run({"install"}));
  EXPECT_EQ(c.out, "Servicio QueltPOS instalado (inicio automático, reinicio ante caídas).\n");
  ASSERT_TRUE(c.world.installed);
  EXPECT_EQ(c.world.installed->name, "QueltPOS");
  EXPECT_EQ(c.world.installed->display_name, "QueltPOS Punto de Venta");
  EXPECT_EQ(c.world.installed->description,
            "Servidor local del punto de venta QueltPOS (HTTP en el puerto configurado en "
            "setup.json).");
  EXPECT_EQ(c.world.installed->program, "/opt/pos/pos");
  using std::chrono::seconds;
  // The order matters: 5 s before the first restart, 10 s before the second, 30 s after that. The
  // reset period checked next is one day in seconds, 24 * 3600 = 86400.
  EXPECT_EQ(c.world.recovery, (std::vector<seconds>{seconds(5), seconds(10), seconds(30)}));
  EXPECT_EQ(c.world.reset_period, seconds(86400));
  // With this flag the recovery also applies when the service ends with an error code, not only
  // when it crashes.
  EXPECT_TRUE(c.world.failure_flag);
  EXPECT_EQ(c.world.state, ServiceState::kStopped);  // installing does not start it
  EXPECT_EQ(c.world.open_handles, 0);

  // A second install changes nothing.
  c.world.installed->program = "/old/pos";
  c.out.clear();
  EXPECT_EQ(ErrorText(c.Run({"install"})), "el servicio QueltPOS ya está instalado");
  // The path was changed by hand to differ from the one Env supplies, so an install that rewrote
  // the existing entry would show here.
  EXPECT_EQ(c.world.installed->program, "/old/pos");
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.world.open_handles, 0);
}

TEST(ServiceCommand, InstallWarnsButSucceedsWhenRecoveryCannotBeSet) {
  Console c;
  c.world.recovery_fails = true;
  c.world.failure_flag_fails = true;
  // The two recovery settings fail independently: the first failure does not keep the second from
  // being tried, and the service stays installed.
  ASSERT_TRUE(c.Run({"install"}));
  EXPECT_EQ(c.out,
            "Aviso: no se pudieron fijar las acciones de recuperación: access denied\n"
            "Aviso: no se pudo activar recuperación en fallos no abruptos: access denied\n"
            "Servicio QueltPOS instalado (inicio automático, reinicio ante caídas).\n");
}

TEST(ServiceCommand, EverySubcommandNeedsTheServiceManager) {
  // Includes status, which would otherwise succeed even with nothing installed: a manager that
  // cannot be reached is an error, not an answer.
  for (const char* sub : {"install", "uninstall", "start", "stop", "status"}) {
    Console c;
    c.world.connect_fails = true;
    EXPECT_EQ(ErrorText(c.Run({sub})),
              "conectando al SCM (¿consola de Administrador?): Access is denied.")
        << sub;
  }
}

TEST(ServiceCommand, CommandsOnAServiceThatIsNotInstalled) {
  struct Case {
    const char* sub;
    std::string error;
    std::string out;
  };
  // For status a missing service is a valid answer, printed with success; for the other three it
  // is an error and nothing is printed.
  const Case cases[] = {
      {"uninstall", "el servicio QueltPOS no está instalado", ""},
      {"start", "el servicio QueltPOS no está instalado", ""},
      {"stop", "el servicio QueltPOS no está instalado", ""},
      {"status", "", "Servicio QueltPOS: NO instalado\n"},
  };
  for (const Case& k : cases) {
    Console c;
    EXPECT_EQ(ErrorText(c.Run({k.sub})), k.error) << k.sub;
    EXPECT_EQ(c.out, k.out) << k.sub;
    // The handle to the manager must be released on the early error return too.
    EXPECT_EQ(c.world.open_handles, 0);
  }
}

TEST(ServiceCommand, StatusPrintsTheStateText) {
  struct Case {
    ServiceState state;
    const char* text;
  };
  const Case cases[] = {
      {ServiceState::kStopped, "detenido"},         {ServiceState::kStartPending, "iniciando"},
      {ServiceState::kStopPending, "deteniéndose"}, {ServiceState::kRunning, "en ejecución"},
      {ServiceState::kPaused, "en pausa"},          {ServiceState::kContinuePending, "desconocido"},
      {ServiceState::kPausePending, "desconocido"},
  };
  for (const Case& k : cases) {
    Console c;
    c.Install();
    c.world.state = k.state;
    // With -1 a pending stop never completes, so the kStopPending case is still pending when
    // status asks.
    c.world.stop_pending_queries = -1;
    ASSERT_TRUE(c.Run({"status"}));
    EXPECT_EQ(c.out, std::string("Servicio QueltPOS: ") + k.text + "\n");
  }
}

TEST(ServiceCommand, StopWaitsForTheStoppedState) {
  Console c;
  c.Install();
  // Set directly, because the start command leaves the fake in kStartPending.
  c.world.state = ServiceState::kRunning;
  c.world.stop_pending_queries = 3;
  ASSERT_TRUE(c.Run({"stop"}));
  EXPECT_EQ(c.out, "Servicio QueltPOS detenido.\n");
  EXPECT_EQ(c.world.state, ServiceState::kStopped);
  EXPECT_EQ(c.world.queries, 4);  // three pending answers, then stopped: no more polling
  EXPECT_EQ(c.world.open_handles, 0);
}

TEST(ServiceCommand, StopFailures) {
  // Not running: the stop request itself fails.
  Console idle;
  idle.Install();
  EXPECT_EQ(ErrorText(idle.Run({"stop"})),
            "deteniendo servicio: The service has not been started.");

  // Never reaches stopped within the wait.
  Console stuck;
  stuck.Install();
  stuck.world.state = ServiceState::kRunning;
  stuck.world.stop_pending_queries = -1;
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorText(stuck.Run({"stop"})), "el servicio no se detuvo dentro del tiempo esperado");
  // Only a lower bound: it proves the whole wait was used, and a slow machine cannot make it fail.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
  EXPECT_EQ(stuck.out, "");
}

TEST(ServiceCommand, StartAndUninstall) {
  Console c;
  c.Install();
  ASSERT_TRUE(c.Run({"start"}));
  EXPECT_EQ(c.out, "Servicio QueltPOS iniciado.\n");
  EXPECT_EQ(c.world.state, ServiceState::kStartPending);  // no wait for running

  // Running: stopped first, then deleted.
  c.world.state = ServiceState::kRunning;
  c.out.clear();
  ASSERT_TRUE(c.Run({"uninstall"}));
  // The stop made on the way prints no line of its own.
  EXPECT_EQ(c.out, "Servicio QueltPOS desinstalado.\n");
  EXPECT_FALSE(c.world.installed);
  EXPECT_EQ(c.world.state, ServiceState::kStopped);

  // Not running: deleted without waiting.
  Console idle;
  idle.Install();
  ASSERT_TRUE(idle.Run({"uninstall"}));
  EXPECT_FALSE(idle.world.installed);
  // No state query at all means the wait for the stopped state was never entered.
  EXPECT_EQ(idle.world.queries, 0);
  EXPECT_EQ(idle.world.open_handles, 0);
}

class RecordedStatus : public platform::StatusReporter {
 public:
  void Report(const platform::ServiceStatus& s) override {
    // Guards reports that may come from another thread. The tests read the fields without the
    // lock, which is sound only once Execute has returned.
    std::lock_guard lock(mu);
    states.push_back(s.state);
    // Taken from running reports only, the last one deciding, so an answer to an interrogation
    // must still accept both controls.
    if (s.state == ServiceState::kRunning) accepted = s.accepts_stop && s.accepts_shutdown;
  }
  std::mutex mu;
  std::vector<ServiceState> states;
  bool accepted = false;
};

TEST(PosServiceProtocol, StopOrShutdownEndsWithExitCodeZero) {
  for (ServiceControl control : {ServiceControl::kStop, ServiceControl::kShutdown}) {
    // Atomic because the run works on a thread other than the one handling the controls.
    std::atomic<bool> ran_to_end{false};
    PosService service([&](checkout::CancelToken& run) {
      // The 30 s are only a ceiling: the cancellation ends the wait early, and if it never came
      // Cancelled() would be false and the test would fail.
      run.WaitFor(std::chrono::seconds(30));
      ran_to_end = run.Cancelled();
    });
    platform::ControlQueue controls;
    RecordedStatus status;
    // All controls are queued before Execute starts, which fixes their order. Interrogate accounts
    // for the second kRunning in the expected list, kOther adds no report, and the last control
    // ends the service.
    controls.Push(ServiceControl::kInterrogate);
    controls.Push(ServiceControl::kOther);
    controls.Push(control);
    EXPECT_EQ(service.Execute(controls, status), 0);
    EXPECT_TRUE(ran_to_end);  // the run saw the cancellation and was waited for
    EXPECT_FALSE(service.Abandoned());
    EXPECT_TRUE(status.accepted);
    EXPECT_EQ(status.states,
              (std::vector<ServiceState>{ServiceState::kStartPending, ServiceState::kRunning,
                                         ServiceState::kRunning, ServiceState::kStopPending}));
  }
}

TEST(PosServiceProtocol, ARunThatEndsByItselfIsAFailure) {
  PosService service([](checkout::CancelToken&) {});  // as after a listen failure
  platform::ControlQueue controls;
  RecordedStatus status;
  // Nobody asked for a stop, so the code must be non-zero: that is how the manager can tell this
  // end from a requested one and apply the recovery.
  EXPECT_EQ(service.Execute(controls, status), 1);
  EXPECT_EQ(status.states.back(), ServiceState::kRunning);  // no stop pending
}

TEST(PosServiceProtocol, ARunThatIgnoresTheStopIsLeftBehindAfterTheWait) {
  // Shared because the run outlives Execute here: the lambda keeps its own reference, so the token
  // exists for as long as the abandoned run waits on it.
  auto release = std::make_shared<checkout::CancelToken>();
  // The run ignores the token it is given and waits on release instead, up to 5 s, far beyond the
  // 200 ms the service allows it.
  PosService service(
      [release](checkout::CancelToken&) { release->WaitFor(std::chrono::seconds(5)); },
      std::chrono::milliseconds(200));
  platform::ControlQueue controls;
  RecordedStatus status;
  controls.Push(ServiceControl::kStop);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Execute(controls, status), 0);
  // The bound lies between the 200 ms wait and the 5 s run, so an Execute that waited for the run
  // to finish would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  EXPECT_TRUE(service.Abandoned());
  // Lets the abandoned run finish now; the short sleep after it gives its thread time to end
  // before the test's objects go away.
  release->Cancel();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace pos::app
