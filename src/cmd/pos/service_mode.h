#pragma once
// Running as a system service: the `service` command that installs, removes, starts, stops
// and queries it, and the service entry with its status protocol.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/checkout/cancel.h"
#include "platform/service/service_manager.h"

namespace pos::app {

// "detenido", "iniciando", "deteniéndose", "en ejecución", "en pausa", "desconocido".
std::string ServiceStateText(platform::ServiceState state);

struct ServiceCommandEnv {
  platform::ServicePlatform* platform = nullptr;
  // Success lines and warnings go here (standard output in the real command).
  std::function<void(const std::string&)> print;
  // The executable to install and its working folder.
  std::function<Result<std::string>()> executable;
  std::string working_dir;
  std::string program_name = "pos";
  // How long stop and uninstall wait for the stopped state, and how often they look.
  std::chrono::milliseconds stop_wait{15000};
  std::chrono::milliseconds poll{300};
};

// The words after "service". Errors carry the texts the process shows as "Error: %v".
Status HandleServiceCommand(const std::vector<std::string>& words, const ServiceCommandEnv& env);

// True as soon as the state is `wanted`, checking every `poll` until `limit` has passed.
bool WaitForState(platform::ServiceHandle& service, platform::ServiceState last,
                  platform::ServiceState wanted, std::chrono::milliseconds limit,
                  std::chrono::milliseconds poll = std::chrono::milliseconds(300));

// The service handler: runs `run` on a task of its own and turns its end into an exit code
// (0 after a stop or shutdown request, 1 when the run ended by itself).
class PosService final : public platform::ServiceHandler {
 public:
  using RunFn = std::function<void(checkout::CancelToken&)>;
  explicit PosService(RunFn run, std::chrono::milliseconds stop_wait = std::chrono::seconds(15))
      : run_(std::move(run)), stop_wait_(stop_wait) {}
  int Execute(platform::ControlQueue& controls, platform::StatusReporter& status) override;
  // The run had not ended when Execute returned (it was left behind after the stop wait).
  bool Abandoned() const { return abandoned_; }

 private:
  RunFn run_;
  std::chrono::milliseconds stop_wait_;
  bool abandoned_ = false;
};

// The entry when the service manager started the process; the exit status to end with.
int RunAsService(platform::ServicePlatform& platform, PosService::RunFn run);

}  // namespace pos::app
