#pragma once
// An in-process service manager: one machine's worth of state that the handles change, with
// the failures a real service manager gives (no rights, no such service, not running).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/service/service_manager.h"

namespace pos::platform::testing {

struct FakeServiceWorld {
  bool connect_fails = false;
  bool started_by_manager = false;
  std::optional<ServiceSpec> installed;
  ServiceState state = ServiceState::kStopped;
  // After a stop request the state reads "stop pending" for this many queries, then stopped;
  // negative: it never stops.
  int stop_pending_queries = 1;
  bool recovery_fails = false;
  bool failure_flag_fails = false;
  std::vector<std::chrono::seconds> recovery;
  std::chrono::seconds reset_period{0};
  bool failure_flag = false;
  int open_handles = 0;  // handles and connections not closed yet
  int queries = 0;
  std::vector<std::string> requests;  // RequestStop / RequestRestart names
  // What the dispatcher delivers to a running service, in order; without any, it fails.
  std::vector<ServiceControl> controls;
  std::vector<ServiceState> reported;
};

class FakeServiceHandle final : public ServiceHandle {
 public:
  explicit FakeServiceHandle(FakeServiceWorld& w) : w_(w) { ++w_.open_handles; }
  ~FakeServiceHandle() override { --w_.open_handles; }

  Result<ServiceState> Query() override {
    ++w_.queries;
    if (w_.state == ServiceState::kStopPending && pending_left_ >= 0) {
      if (pending_left_ == 0)
        w_.state = ServiceState::kStopped;
      else
        --pending_left_;
    }
    return w_.state;
  }
  Result<ServiceState> Stop() override {
    if (w_.state == ServiceState::kStopped) return Fail("The service has not been started.");
    w_.state = ServiceState::kStopPending;
    pending_left_ = w_.stop_pending_queries;
    return w_.state;
  }
  Status Start() override {
    if (w_.state != ServiceState::kStopped)
      return Fail("An instance of the service is already running.");
    w_.state = ServiceState::kStartPending;
    return Ok();
  }
  Status Delete() override {
    w_.installed.reset();
    return Ok();
  }
  Status SetRecoveryActions(const std::vector<std::chrono::seconds>& delays,
                            std::chrono::seconds reset) override {
    if (w_.recovery_fails) return Fail("access denied");
    w_.recovery = delays;
    w_.reset_period = reset;
    return Ok();
  }
  Status SetFailureActionsFlag(bool on) override {
    if (w_.failure_flag_fails) return Fail("access denied");
    w_.failure_flag = on;
    return Ok();
  }

 private:
  FakeServiceWorld& w_;
  int pending_left_ = -1;  // no stop asked through this handle
};

class FakeServiceManager final : public ServiceManager {
 public:
  explicit FakeServiceManager(FakeServiceWorld& w) : w_(w) { ++w_.open_handles; }
  ~FakeServiceManager() override { --w_.open_handles; }
  Result<std::unique_ptr<ServiceHandle>> Open(const std::string& name) override {
    if (!w_.installed || w_.installed->name != name) {
      return Fail("The specified service does not exist as an installed service.");
    }
    return std::unique_ptr<ServiceHandle>(std::make_unique<FakeServiceHandle>(w_));
  }
  Result<std::unique_ptr<ServiceHandle>> Create(const ServiceSpec& spec) override {
    if (w_.installed) return Fail("The specified service already exists.");
    w_.installed = spec;
    w_.state = ServiceState::kStopped;
    return std::unique_ptr<ServiceHandle>(std::make_unique<FakeServiceHandle>(w_));
  }

 private:
  FakeServiceWorld& w_;
};

class FakeServicePlatform final : public ServicePlatform {
 public:
  explicit FakeServicePlatform(FakeServiceWorld& w) : w_(w) {}
  Result<std::unique_ptr<ServiceManager>> Connect() override {
    if (w_.connect_fails) return Fail("Access is denied.");
    return std::unique_ptr<ServiceManager>(std::make_unique<FakeServiceManager>(w_));
  }
  Result<bool> StartedByServiceManager() override { return w_.started_by_manager; }
  Result<int> RunDispatcher(const std::string&, ServiceHandler& handler) override {
    if (w_.controls.empty()) return Fail("the fake has no dispatcher");
    struct Recorder : StatusReporter {
      FakeServiceWorld& w;
      explicit Recorder(FakeServiceWorld& world) : w(world) {}
      void Report(const ServiceStatus& s) override { w.reported.push_back(s.state); }
    } recorder(w_);
    ControlQueue queue;
    for (ServiceControl c : w_.controls) queue.Push(c);
    return handler.Execute(queue, recorder);
  }
  void RequestStop(const std::string& name) override { w_.requests.push_back("stop " + name); }
  void RequestRestart(const std::string& name) override {
    w_.requests.push_back("restart " + name);
  }

 private:
  FakeServiceWorld& w_;
};

}  // namespace pos::platform::testing
