#pragma once
// The service manager on Linux: a systemd unit file per service and systemctl for the rest.
// Recovery after a failure is the unit's Restart=on-failure; an end with a non-zero exit code
// counts as a failure there by itself.
#include <string>

#include "platform/service/service_manager.h"

namespace pos::platform {

struct SystemdOptions {
  std::string unit_dir = "/etc/systemd/system";
  std::string systemctl = "systemctl";
};

// The environment variable the unit sets so that the process knows it runs as that service.
inline constexpr char kServiceNameEnv[] = "POS_SERVICE_NAME";

// "NAME.service" below the unit folder.
std::string UnitPath(const SystemdOptions& options, const std::string& name);
// The unit file text of a service, with a first restart delay of `restart_delay` seconds.
// Fails on a path that a unit file cannot hold (line breaks).
Result<std::string> RenderUnit(const ServiceSpec& spec, long restart_delay_seconds);

class SystemdPlatform final : public ServicePlatform {
 public:
  explicit SystemdPlatform(SystemdOptions options = {}) : options_(std::move(options)) {}

  // Fails when the unit folder cannot be written (not root) or systemctl is missing.
  Result<std::unique_ptr<ServiceManager>> Connect() override;
  // systemd started us as a service when the unit's variable and systemd's own invocation id
  // are both set.
  Result<bool> StartedByServiceManager() override;
  // SIGTERM and SIGINT become stop requests (systemd stops and shuts down with SIGTERM); the
  // status reports have no reader. The handler's exit code is the process's exit status.
  Result<int> RunDispatcher(const std::string& name, ServiceHandler& handler) override;
  void RequestStop(const std::string& name) override;
  void RequestRestart(const std::string& name) override;

 private:
  SystemdOptions options_;
};

}  // namespace pos::platform
