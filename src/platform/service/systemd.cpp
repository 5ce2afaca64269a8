/*
 * Installs and runs the program as a Linux service through unit files and systemctl.
 * SystemdPlatform::Connect checks the preconditions and hands out a SystemdManager, whose Open and
 * Create return a SystemdService bound to one unit name. Changes to a unit file are followed by a
 * daemon-reload, because systemd works from its loaded copy until then. On the service side,
 * RunDispatcher runs the handler on the calling thread while a second thread turns termination
 * signals into stop controls, and the two meet in the ControlQueue.
 */
#include "platform/service/systemd.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/core.h>

#include "base/files.h"
#include "base/text.h"
#include "platform/service/process.h"
#include "platform/service/signals.h"

namespace pos::platform {

namespace {

// systemd expands "%" specifiers and "$" variables in command lines: both are doubled.
std::string EscapeSpecifiers(std::string_view s, bool dollars) {
  // With `dollars` set, 5%$x becomes 5%%$$x; without it the dollar stays single and the result is
  // 5%%$x.
  std::string out;
  for (char c : s) {
    if (c == '%')
      out += "%%";
    else if (dollars && c == '$')
      out += "$$";
    else
      out += c;
  }
  return out;
}

// One command-line word for ExecStart: double quotes, with backslash and quote escaped.
std::string QuoteExecWord(std::string_view s) {
  std::string out = "\"";
  // Specifiers are doubled first, then quotes and backslashes get their backslash; the two passes
  // touch different characters. The path /opt/a"b%c comes out as "/opt/a\"b%%c", outer quotes
  // included.
  for (char c : EscapeSpecifiers(s, true)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A unit file holds one directive per line, so a value with a line break would end its directive
// early and have its remainder read as a new line.
bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

class SystemdService final : public ServiceHandle {
 public:
  // Takes its own copy of the options and the name, so the handle does not depend on the manager
  // that opened it.
  SystemdService(SystemdOptions options, std::string name)
      : options_(std::move(options)), name_(std::move(name)) {}

  Result<ServiceState> Query() override {
    // With --value, systemctl prints the bare state and a newline, hence the trim before the
    // comparisons.
    auto r = Systemctl({"show", "--property=ActiveState", "--value", name_});
    if (!r) return std::unexpected(r.error());
    std::string state(text::TrimSpace(*r));
    if (state == "active" || state == "reloading") return ServiceState::kRunning;
    // A unit waiting out its RestartSec delay is also reported as activating, so a crashed service
    // between two attempts shows as start pending, not as stopped.
    if (state == "activating") return ServiceState::kStartPending;
    if (state == "deactivating") return ServiceState::kStopPending;
    if (state == "inactive" || state == "failed") return ServiceState::kStopped;
    return ServiceState::kContinuePending;  // any state without a counterpart
  }

  Result<ServiceState> Stop() override {
    auto state = Query();
    if (!state) return state;
    // Stopping a stopped service is an error here, while systemctl stop itself would accept it
    // without complaint.
    if (*state == ServiceState::kStopped) return Fail("el servicio no está en ejecución");
    // With --no-block the command returns once the job is queued. The state queried next is a
    // snapshot and may still be running or stop pending, so a caller that needs the end has to
    // keep querying.
    if (auto r = Systemctl({"stop", "--no-block", name_}); !r) return std::unexpected(r.error());
    return Query();
  }

  Status Start() override {
    // Success means that the start job was accepted, not that the service is up; Query tells how
    // it went.
    if (auto r = Systemctl({"start", "--no-block", name_}); !r) return std::unexpected(r.error());
    return Ok();
  }

  Status Delete() override {
    // A unit that is not enabled any more still gets removed.
    (void)Systemctl({"disable", name_});
    // The unit is disabled while its file still exists, since systemctl reads the [Install]
    // section to find the links to remove. The file goes next, and the reload makes systemd drop
    // it.
    std::string path = UnitPath(options_, name_);
    // A file that is already gone counts as deleted, so a repeated Delete still reaches the
    // reload.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Fail(fmt::format("borrando {}: {}", path, std::strerror(errno)));
    }
    if (auto r = Systemctl({"daemon-reload"}); !r) return std::unexpected(r.error());
    return Ok();
  }

  // The unit already restarts on failure; the first delay is the one systemd can express.
  Status SetRecoveryActions(const std::vector<std::chrono::seconds>& delays,
                            std::chrono::seconds) override {
    // No delays means nothing to change, and front() below needs at least one element.
    if (delays.empty()) return Ok();
    std::string path = UnitPath(options_, name_);
    auto text = files::Read(path);
    if (!text) return std::unexpected(text.error());
    std::string out;
    size_t start = 0;
    // Copies the unit line by line and swaps only the line that begins with RestartSec=. With a
    // first delay of 60 seconds, RestartSec=5 becomes RestartSec=60. Later delays are not used,
    // and a unit without that line keeps its content.
    while (start < text->size()) {
      size_t end = text->find('\n', start);
      // A last line without a newline is still taken; it gains one when written back.
      if (end == std::string::npos) end = text->size();
      std::string line = text->substr(start, end - start);
      if (line.rfind("RestartSec=", 0) == 0) {
        line = fmt::format("RestartSec={}", delays.front().count());
      }
      out += line + "\n";
      start = end + 1;
    }
    if (auto st = files::WriteAtomic(path, out, 0644); !st) return st;
    if (auto r = Systemctl({"daemon-reload"}); !r) return std::unexpected(r.error());
    return Ok();
  }

  // Nothing to set: Restart=on-failure in the unit already covers an exit with a non-zero code.
  Status SetFailureActionsFlag(bool) override { return Ok(); }

  // Puts the configured program in front of the arguments and gives back the output. Failing to
  // run the command and a non-zero exit status both come back as errors.
  Result<std::string> Systemctl(std::vector<std::string> args) const {
    args.insert(args.begin(), options_.systemctl);
    auto r = RunCommand(args);
    if (!r) return std::unexpected(r.error());
    if (r->exit_code != 0) {
      std::string cmd;
      // Starts at 1 to leave out the program name, which the message already spells: the text
      // reads like "stop --no-block NAME".
      for (size_t i = 1; i < args.size(); ++i) cmd += (i > 1 ? " " : "") + args[i];
      return Fail(fmt::format("systemctl {}: exit status {}: {}", cmd, r->exit_code,
                              text::TrimSpace(r->output)));
    }
    return r->output;
  }

 private:
  SystemdOptions options_;
  std::string name_;
};

class SystemdManager final : public ServiceManager {
 public:
  explicit SystemdManager(SystemdOptions options) : options_(std::move(options)) {}

  Result<std::unique_ptr<ServiceHandle>> Open(const std::string& name) override {
    // Only the file in the configured unit folder counts; units that systemd finds in other
    // folders are not opened.
    if (!files::Exists(UnitPath(options_, name))) {
      return Fail(fmt::format("la unidad {}.service no existe", name));
    }
    return std::unique_ptr<ServiceHandle>(std::make_unique<SystemdService>(options_, name));
  }

  Result<std::unique_ptr<ServiceHandle>> Create(const ServiceSpec& spec) override {
    // Starts with a delay of 5 seconds between restarts; SetRecoveryActions can replace it later.
    auto unit = RenderUnit(spec, 5);
    if (!unit) return std::unexpected(unit.error());
    std::string path = UnitPath(options_, spec.name);
    if (auto st = files::WriteAtomic(path, *unit, 0644); !st) return std::unexpected(st.error());
    auto service = std::make_unique<SystemdService>(options_, spec.name);
    // Removes the file again when a later step fails, so that no half-registered unit stays
    // behind.
    auto undo = [&] { unlink(path.c_str()); };
    // systemd has to read the new file before the unit can be enabled by name.
    if (auto r = service->Systemctl({"daemon-reload"}); !r) {
      undo();
      return std::unexpected(r.error());
    }
    if (auto r = service->Systemctl({"enable", spec.name}); !r) {
      // The unit was already loaded at this point, so after removing the file a second reload is
      // needed to make systemd forget it. The error returned is still that of the enable.
      undo();
      (void)service->Systemctl({"daemon-reload"});
      return std::unexpected(r.error());
    }
    return std::unique_ptr<ServiceHandle>(std::move(service));
  }

 private:
  SystemdOptions options_;
};

}  // namespace

std::string UnitPath(const SystemdOptions& options, const std::string& name) {
  return files::JoinPath(options.unit_dir, name + ".service");
}

// Renders text only and touches no file. The break check covers the description too, which goes
// into a comment line: a second line of it would fall outside the comment.
Result<std::string> RenderUnit(const ServiceSpec& spec, long restart_delay_seconds) {
  for (const std::string* field :
       {&spec.name, &spec.display_name, &spec.description, &spec.program, &spec.working_dir}) {
    if (HasLineBreak(*field)) return Fail("un valor del servicio contiene saltos de línea");
  }
  std::string out;
  out += "# " + spec.description + "\n";
  out += "[Unit]\n";
  out += "Description=" + EscapeSpecifiers(spec.display_name, false) + "\n";
  out += "After=network.target\n";
  // Never give up restarting a till that keeps failing.
  out += "StartLimitIntervalSec=0\n\n";
  out += "[Service]\n";
  out += "Type=simple\n";
  out += "ExecStart=" + QuoteExecWord(spec.program) + "\n";
  // Without a folder the directive is left out, and systemd starts the program in its own default
  // folder.
  if (!spec.working_dir.empty()) {
    out += "WorkingDirectory=" + EscapeSpecifiers(spec.working_dir, false) + "\n";
  }
  // StartedByServiceManager looks for this variable; without it that method would answer false
  // under systemd.
  out += fmt::format("Environment={}={}\n", kServiceNameEnv, EscapeSpecifiers(spec.name, true));
  out += "Restart=on-failure\n";
  // SetRecoveryActions finds this line by its prefix at the start of the line, so the spelling
  // here and there must match.
  out += fmt::format("RestartSec={}\n", restart_delay_seconds);
  // The server itself allows 10 seconds for requests to finish, then closes its databases.
  out += "TimeoutStopSec=30\n\n";
  out += "[Install]\n";
  out += "WantedBy=multi-user.target\n";
  return out;
}

Result<std::unique_ptr<ServiceManager>> SystemdPlatform::Connect() {
  // Both checks run before a manager exists, so missing rights or a missing systemctl show up here
  // and not halfway through a Create.
  if (access(options_.unit_dir.c_str(), W_OK) != 0) {
    return Fail(
        fmt::format("sin permiso de escritura en {}: {}", options_.unit_dir, std::strerror(errno)));
  }
  if (FindProgram(options_.systemctl).empty()) {
    return Fail(fmt::format("no se encontró {}", options_.systemctl));
  }
  return std::unique_ptr<ServiceManager>(std::make_unique<SystemdManager>(options_));
}

Result<bool> SystemdPlatform::StartedByServiceManager() {
  const char* name = std::getenv(kServiceNameEnv);
  const char* invocation = std::getenv("INVOCATION_ID");
  // Both variables must be set and not empty. INVOCATION_ID alone would also be present in a
  // process started from some other unit.
  return name && *name && invocation && *invocation;
}

namespace {
class DiscardStatus final : public StatusReporter {
 public:
  void Report(const ServiceStatus&) override {}
};
}  // namespace

Result<int> SystemdPlatform::RunDispatcher(const std::string&, ServiceHandler& handler) {
  ControlQueue controls;
  std::atomic<bool> done{false};
  // The watcher waits in slices of 200 ms, so it notices `done` soon after the handler returns.
  // SIGHUP is among the awaited signals and also becomes a stop.
  std::thread watcher([&] {
    while (!done.load()) {
      if (auto sig = WaitTerminationSignal(std::chrono::milliseconds(200))) {
        controls.Push(ServiceControl::kStop);
      }
    }
  });
  DiscardStatus status;
  int code = handler.Execute(controls, status);
  done.store(true);
  // The thread uses `controls` and `done` by reference, so it must have ended before this frame
  // does.
  watcher.join();
  return code;
}

// Started detached and queued with --no-block, because the service being stopped may be the
// calling process itself, which cannot wait for its own end. A failure to start the command is
// dropped.
void SystemdPlatform::RequestStop(const std::string& name) {
  (void)StartDetached({options_.systemctl, "stop", "--no-block", name}, false);
}

void SystemdPlatform::RequestRestart(const std::string& name) {
  (void)StartDetached({options_.systemctl, "restart", "--no-block", name}, false);
}

}  // namespace pos::platform
