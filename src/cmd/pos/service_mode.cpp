/*
 * Installs and controls the server as a system service, and runs it under the service manager.
 * HandleServiceCommand picks one action, which works through the platform interface, prints its
 * success and returns failures as errors. RunAsService is the other path: it sets the service flag
 * and the log file, then gives a PosService to the dispatcher. Execute runs the server on a second
 * thread while it answers controls, and the two signal each other through cancel tokens.
 */
#include "cmd/pos/service_mode.h"

#include <memory>
#include <thread>

#include <fmt/core.h>

#include "base/log.h"
#include "base/text.h"
#include "cmd/pos/process_state.h"
#include "cmd/pos/service_identity.h"

namespace pos::app {

using platform::ServiceState;

namespace {

Result<std::unique_ptr<platform::ServiceManager>> Connect(const ServiceCommandEnv& env) {
  auto m = env.platform->Connect();
  if (!m) return Fail("conectando al SCM (¿consola de Administrador?)", m.error());
  return m;
}

Result<std::unique_ptr<platform::ServiceHandle>> OpenInstalled(platform::ServiceManager& m) {
  auto s = m.Open(kServiceName);
  if (!s) return Fail(fmt::format("el servicio {} no está instalado", kServiceName));
  return s;
}

Status Install(const ServiceCommandEnv& env) {
  auto exe = env.executable();
  if (!exe) return Fail("resolviendo ejecutable", exe.error());
  auto m = Connect(env);
  if (!m) return std::unexpected(m.error());
  // Checked before Create, so an existing registration is left as it is.
  if (auto existing = (*m)->Open(kServiceName)) {
    return Fail(fmt::format("el servicio {} ya está instalado", kServiceName));
  }
  platform::ServiceSpec spec{kServiceName, kServiceDisplayName, kServiceDescription, *exe,
                             env.working_dir};
  auto s = (*m)->Create(spec);
  if (!s) return Fail("creando servicio", s.error());
  using std::chrono::seconds;
  // Restart delays of 5, 10 and 30 seconds; 86400 seconds is one day. The service already exists
  // by now, so a failure here or in the next step only prints a warning and the install still
  // succeeds.
  if (auto st = (*s)->SetRecoveryActions({seconds(5), seconds(10), seconds(30)}, seconds(86400));
      !st) {
    env.print(fmt::format("Aviso: no se pudieron fijar las acciones de recuperación: {}\n",
                          st.error().Message()));
  }
  // On Windows this flag extends recovery to a service that stops with an error code instead of
  // crashing. The 1 that Execute returns after a run ends by itself depends on it to bring the
  // service back.
  if (auto st = (*s)->SetFailureActionsFlag(true); !st) {
    env.print(fmt::format("Aviso: no se pudo activar recuperación en fallos no abruptos: {}\n",
                          st.error().Message()));
  }
  env.print(fmt::format("Servicio {} instalado (inicio automático, reinicio ante caídas).\n",
                        kServiceName));
  return Ok();
}

Status Uninstall(const ServiceCommandEnv& env) {
  auto m = Connect(env);
  if (!m) return std::unexpected(m.error());
  auto s = OpenInstalled(**m);
  if (!s) return std::unexpected(s.error());
  // A service that is not running is deleted at once.
  if (auto state = (*s)->Stop()) {
    (void)WaitForState(**s, *state, ServiceState::kStopped, env.stop_wait, env.poll);
  }
  // Deletion is tried even when the stop failed or the wait ran out; only its own error fails the
  // command.
  if (auto st = (*s)->Delete(); !st) return Fail("eliminando servicio", st.error());
  env.print(fmt::format("Servicio {} desinstalado.\n", kServiceName));
  return Ok();
}

Status Start(const ServiceCommandEnv& env) {
  auto m = Connect(env);
  if (!m) return std::unexpected(m.error());
  auto s = OpenInstalled(**m);
  if (!s) return std::unexpected(s.error());
  if (auto st = (*s)->Start(); !st) return Fail("iniciando servicio", st.error());
  env.print(fmt::format("Servicio {} iniciado.\n", kServiceName));
  return Ok();
}

Status Stop(const ServiceCommandEnv& env) {
  auto m = Connect(env);
  if (!m) return std::unexpected(m.error());
  auto s = OpenInstalled(**m);
  if (!s) return std::unexpected(s.error());
  auto state = (*s)->Stop();
  if (!state) return Fail("deteniendo servicio", state.error());
  // The state that Stop returned seeds the wait, so a service already stopped passes without a
  // query or a sleep.
  if (!WaitForState(**s, *state, ServiceState::kStopped, env.stop_wait, env.poll)) {
    return Fail("el servicio no se detuvo dentro del tiempo esperado");
  }
  env.print(fmt::format("Servicio {} detenido.\n", kServiceName));
  return Ok();
}

Status ServiceStatus(const ServiceCommandEnv& env) {
  auto m = Connect(env);
  if (!m) return std::unexpected(m.error());
  auto s = (*m)->Open(kServiceName);
  // Not being installed is a valid answer to a status query, so this returns Ok where the other
  // actions fail.
  if (!s) {
    env.print(fmt::format("Servicio {}: NO instalado\n", kServiceName));
    return Ok();
  }
  auto state = (*s)->Query();
  if (!state) return Fail("consultando estado", state.error());
  env.print(fmt::format("Servicio {}: {}\n", kServiceName, ServiceStateText(*state)));
  return Ok();
}

}  // namespace

std::string ServiceStateText(ServiceState state) {
  switch (state) {
    case ServiceState::kStopped:
      return "detenido";
    case ServiceState::kStartPending:
      return "iniciando";
    case ServiceState::kStopPending:
      return "deteniéndose";
    case ServiceState::kRunning:
      return "en ejecución";
    case ServiceState::kPaused:
      return "en pausa";
    default:
      return "desconocido";
  }
}

Status HandleServiceCommand(const std::vector<std::string>& words, const ServiceCommandEnv& env) {
  if (words.empty()) {
    return Fail("uso: " + env.program_name + " service install|uninstall|start|stop|status");
  }
  // Case and outer spaces are ignored, so " Status " selects status. Words after the first are not
  // looked at.
  std::string sub = text::AsciiLower(text::TrimSpace(words[0]));
  if (sub == "install") return Install(env);
  if (sub == "uninstall") return Uninstall(env);
  if (sub == "start") return Start(env);
  if (sub == "stop") return Stop(env);
  if (sub == "status") return ServiceStatus(env);
  return Fail(fmt::format("subcomando desconocido {} (use install|uninstall|start|stop|status)",
                          text::Quote(words[0])));
}

// False covers both a timeout and a failed query. The deadline is tested before each sleep, so the
// wait can pass the limit by about one poll: with 15000 ms and 300 ms it makes roughly 50 queries
// before giving up.
bool WaitForState(platform::ServiceHandle& service, ServiceState last, ServiceState wanted,
                  std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (last != wanted) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(poll);
    auto state = service.Query();
    if (!state) return false;
    last = *state;
  }
  return true;
}

int PosService::Execute(platform::ControlQueue& controls, platform::StatusReporter& status) {
  status.Report({ServiceState::kStartPending, false, false});
  // `run` asks the server to end and `done` tells that it has ended. The task holds both by shared
  // pointer, so they outlive Execute if the thread is left behind.
  auto run = std::make_shared<checkout::CancelToken>();
  auto done = std::make_shared<checkout::CancelToken>();
  // The task gets its own copy of the function, so it never reaches into this object, which may be
  // gone before a detached task ends.
  RunFn fn = run_;
  std::thread task([fn, run, done] {
    fn(*run);
    done->Cancel();
  });
  platform::ServiceStatus running{ServiceState::kRunning, true, true};
  status.Report(running);
  for (;;) {
    if (done->Cancelled()) {
      // The run ended by itself (restart, update, listen failure): a failure for the service
      // manager, which starts the service again.
      run->Cancel();
      task.join();
      return 1;
    }
    // The short timeout brings the loop back to the `done` check, so a run that ends by itself is
    // noticed within about 100 ms even when no control arrives.
    auto control = controls.Wait(std::chrono::milliseconds(100));
    if (!control) continue;
    switch (*control) {
      case platform::ServiceControl::kStop:
      case platform::ServiceControl::kShutdown:
        // Reported before the wait, so the manager sees a stop in progress while the run takes up
        // to stop_wait_ to finish.
        status.Report({ServiceState::kStopPending, false, false});
        run->Cancel();
        if (done->WaitFor(stop_wait_)) {
          task.join();
        } else {
          abandoned_ = true;
          // Destroying a thread that is still joinable would terminate the process, so a late run
          // is detached and RunAsService is told through abandoned_.
          task.detach();
        }
        return 0;
      case platform::ServiceControl::kInterrogate:
        status.Report(running);
        break;
      case platform::ServiceControl::kOther:
        break;
    }
  }
}

int RunAsService(platform::ServicePlatform& platform, PosService::RunFn run) {
  // Set before the dispatcher can start the run's thread: the flag is a plain bool, and the run
  // reads it to choose how to stop and restart.
  SetRunningAsService();
  if (!log::UseFile(kServiceLogFile)) {
    // The logger stays on standard error; the service still runs.
  }
  log::Printf("Iniciando {} como servicio de Windows", kServiceName);
  PosService service(std::move(run));
  auto code = platform.RunDispatcher(kServiceName, service);
  if (!code) {
    log::Printf("Error ejecutando el servicio: {}", code.error().Message());
    return 0;
  }
  if (service.Abandoned()) {
    // The run still holds the databases; end without running destructors under it.
    std::fflush(nullptr);
    // _Exit does not promise to flush open streams, which is why fflush comes just before it.
    std::_Exit(*code);
  }
  return *code;
}

}  // namespace pos::app
