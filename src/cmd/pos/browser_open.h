#pragma once
// Opening the selling screen in a browser: at start-up when the configuration asks for it, and
// as the `browser` command for a server that already runs.
#include <thread>

#include "config/config.h"
#include "core/checkout/cancel.h"

namespace pos::app {

// Nothing (an empty thread) under the service manager or with open_browser_on_start off;
// else a task that waits up to 10 s for the server, then opens the browser. It ends early
// when the run is cancelled; the caller joins it before the run's token goes away.
std::thread MaybeOpenBrowser(const checkout::CancelToken& run, const config::Config& cfg);

// The `browser` command: loads setup.json, waits up to 60 s for the server, opens the browser.
// Its failures are fatal.
void RunBrowserOnce();

}  // namespace pos::app
