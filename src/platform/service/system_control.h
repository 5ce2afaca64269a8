#pragma once
// The administration's restart and stop of the running server. The process entry builds it
// from the run's cancellation; the administration screens find it in the registry and call it.
#include <functional>

namespace pos::platform {

struct SystemControl {
  // Ends the run and starts the server again.
  std::function<void()> Restart;
  // Ends the run for good (under the service manager, through the service manager's stop).
  std::function<void()> Stop;
};

}  // namespace pos::platform
