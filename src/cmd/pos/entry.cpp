#include "cmd/pos/entry.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "buildinfo/buildinfo.h"
#include "cmd/pos/browser_open.h"
#include "cmd/pos/process_state.h"
#include "cmd/pos/run.h"
#include "cmd/pos/service_mode.h"
#include "config/config.h"
#include "platform/service/process.h"
#include "platform/service/signals.h"
#include "platform/service/systemd.h"
#include "platform/update/command.h"
#include "printing/discovery.h"

namespace pos::app {

namespace {

std::string CurrentDir() {
  std::vector<char> buf(4096);
  if (!getcwd(buf.data(), buf.size())) return "";
  return buf.data();
}

ServiceCommandEnv CommandEnv(platform::ServicePlatform& platform) {
  ServiceCommandEnv env;
  env.platform = &platform;
  env.print = [](const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  };
  env.executable = [] { return platform::ExecutablePath(); };
  // The service runs where the files it needs are: this folder, settled above.
  env.working_dir = CurrentDir();
  env.program_name = ProgramName();
  return env;
}

}  // namespace

void EnsureExeWorkingDir() {
  struct stat st {};
  if (stat(config::kSetupFile, &st) == 0) return;
  auto exe = platform::ExecutablePath();
  if (!exe) return;
  std::string dir = files::Dir(*exe);
  if (!files::Exists(files::JoinPath(dir, config::kSetupFile))) return;
  (void)chdir(dir.c_str());
}

int Main(int argc, char** argv) {
  // The executable's path is taken before anything can install a new build over it: a relaunch
  // after an update execs the path this process was started from.
  (void)platform::ExecutablePath();
  // Before any thread: signals are taken synchronously, and libcurl's global state is set up.
  platform::BlockTerminationSignals();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  SetCommandLine(argc, argv);
  EnsureExeWorkingDir();

  platform::SystemdPlatform services;
  const auto& words = CommandLineWords();
  if (!words.empty()) {
    std::string first = text::AsciiLower(text::TrimSpace(words[0]));
    if (first == "update") {
      update::CommandOptions options;
      options.version = buildinfo::Get().version;
      if (auto st = update::RunCommand(options, std::cout); !st) log::Fatal(st.error().Message());
      return 0;
    }
    if (first == "browser") {
      RunBrowserOnce();
      return 0;
    }
    if (first == "service") {
      std::vector<std::string> rest(words.begin() + 1, words.end());
      if (auto st = HandleServiceCommand(rest, CommandEnv(services)); !st) {
        log::Fatalf("Error: {}", st.error().Message());
      }
      return 0;
    }
  }

  if (auto started = services.StartedByServiceManager(); started && *started) {
    return RunAsService(services, [&services](checkout::CancelToken& run) {
      RunOptions options;
      options.default_printer = [] { return printing::DefaultPrinter(); };
      options.watch_signals = false;
      options.service_platform = &services;
      RunPOS(run, options);
    });
  }

  checkout::CancelToken run;
  RunOptions options;
  options.default_printer = [] { return printing::DefaultPrinter(); };
  options.service_platform = &services;
  RunOutcome outcome = RunPOS(run, options);
  run.Cancel();
  // A run that ended because serving failed (port in use, bad address) is a failure.
  return outcome.serve_failed ? 1 : 0;
}

}  // namespace pos::app
