#pragma once
// One server run: start-up in its fixed order, serving until the run is cancelled or a signal
// arrives, shutdown with its 10-second limit, the relaunch when a restart was asked, and the
// closing of both databases.
#include <functional>
#include <string>

#include "base/error.h"
#include "config/config.h"
#include "core/checkout/cancel.h"
#include "platform/service/service_manager.h"
#include "platform/service/system_control.h"

namespace pos::app {

struct RunOptions {
  // Console runs end on an interrupt or termination signal; under the service manager the
  // service handler turns those into stop requests instead.
  bool watch_signals = true;
  // The system's default printer: its name, "" when there is none, or an error. Without it the
  // printer detection is skipped.
  std::function<Result<std::string>()> default_printer;
  // The service manager, for the administration's stop under the service manager.
  platform::ServicePlatform* service_platform = nullptr;
};

struct RunOutcome {
  // Serving ended by itself (port in use, bad address) rather than through the shutdown.
  bool serve_failed = false;
};

// Fills the printing defaults (steps 3 to 5 of the start-up); true when setup.json must be
// written.
bool ApplyPrintingDefaults(config::Config& cfg,
                           const std::function<Result<std::string>()>& default_printer);

// Returns after shutdown, relaunch and closing; a fatal start-up failure ends the process.
RunOutcome RunPOS(checkout::CancelToken& run, const RunOptions& options);

// The administration's restart and stop for a run.
platform::SystemControl NewSystemControl(checkout::CancelToken& run,
                                         platform::ServicePlatform* service_platform);

// Starts the process again with the same words when a restart was asked.
void MaybeRelaunchAfterUpdate(platform::ServicePlatform* service_platform);

}  // namespace pos::app
