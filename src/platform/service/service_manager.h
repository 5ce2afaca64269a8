#pragma once
// What the server needs of the operating system's service manager: install, remove, start,
// stop and query a service, learn whether the service manager started this process, and run
// the status protocol of a service. The systemd implementation is the real one on Linux;
// tests use an in-process fake.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace pos::platform {

enum class ServiceState {
  kStopped,
  kStartPending,
  kStopPending,
  kRunning,
  kContinuePending,
  kPausePending,
  kPaused,
};

// The identity a service is created with. `program` runs with no arguments.
struct ServiceSpec {
  std::string name;
  std::string display_name;
  std::string description;
  std::string program;
  // Folder the service runs in (where setup.json lives).
  std::string working_dir;
};

// An open service; closed when destroyed.
class ServiceHandle {
 public:
  virtual ~ServiceHandle() = default;
  virtual Result<ServiceState> Query() = 0;
  // Sends the stop request and returns the state right after it; fails when the service is
  // not running.
  virtual Result<ServiceState> Stop() = 0;
  // Starts without arguments; does not wait for the running state.
  virtual Status Start() = 0;
  // Removes the service (it disappears once stopped).
  virtual Status Delete() = 0;
  // Restart delays for the first, second and later failures, and the period without failure
  // after which the count starts again.
  virtual Status SetRecoveryActions(const std::vector<std::chrono::seconds>& delays,
                                    std::chrono::seconds reset_period) = 0;
  // On: an end with a non-zero exit code counts as a failure even without a crash.
  virtual Status SetFailureActionsFlag(bool on) = 0;
};

// A connection to the service manager; closed when destroyed.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Fails when no service of that name exists.
  virtual Result<std::unique_ptr<ServiceHandle>> Open(const std::string& name) = 0;
  // Creates the service with automatic start at system start.
  virtual Result<std::unique_ptr<ServiceHandle>> Create(const ServiceSpec& spec) = 0;
};

enum class ServiceControl { kStop, kShutdown, kInterrogate, kOther };

// Control requests from the service manager to a running service, in arrival order.
class ControlQueue {
 public:
  void Push(ServiceControl c);
  // The next request, waiting up to `timeout`; nullopt when none came.
  std::optional<ServiceControl> Wait(std::chrono::milliseconds timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ServiceControl> queue_;
};

struct ServiceStatus {
  ServiceState state = ServiceState::kStopped;
  bool accepts_stop = false;
  bool accepts_shutdown = false;
};

// Where a running service reports its state.
class StatusReporter {
 public:
  virtual ~StatusReporter() = default;
  virtual void Report(const ServiceStatus& status) = 0;
};

// The service's side of the protocol: runs until it decides to end and returns the exit code.
class ServiceHandler {
 public:
  virtual ~ServiceHandler() = default;
  virtual int Execute(ControlQueue& controls, StatusReporter& status) = 0;
};

class ServicePlatform {
 public:
  virtual ~ServicePlatform() = default;
  virtual Result<std::unique_ptr<ServiceManager>> Connect() = 0;
  // Whether the service manager started this process.
  virtual Result<bool> StartedByServiceManager() = 0;
  // Runs the handler as the service `name` until it returns; the result is the exit status
  // the process must end with for the service manager to see the handler's exit code.
  virtual Result<int> RunDispatcher(const std::string& name, ServiceHandler& handler) = 0;
  // Asks the service manager, without waiting, to stop the service or to stop and start it
  // again. Failures are ignored.
  virtual void RequestStop(const std::string& name) = 0;
  virtual void RequestRestart(const std::string& name) = 0;
};

}  // namespace pos::platform
