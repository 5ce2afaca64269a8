#pragma once
// Opening the selling screen in a browser window: wait until the server answers, then start a
// Chromium-family browser in application mode (no address bar), or the desktop's default
// browser when none is installed.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "base/error.h"

namespace pos::platform {

// Polls `url` (GET, redirects followed, 800 ms per try, every 250 ms) until an answer below 500
// arrives: none then. Fails with "context canceled" when `cancel` fires and with "timeout
// esperando respuesta HTTP" when `limit` passes.
Status WaitForServerReady(const CancelToken& cancel, const std::string& url,
                          std::chrono::milliseconds limit);

// The browsers tried for application mode, in order; a name is found through PATH.
std::vector<std::string> AppModeCandidates();
// The application-mode command line of the first installed candidate, or nullopt.
std::optional<std::vector<std::string>> AppModeCommand(const std::string& url);
// Starts the application-mode browser, else "xdg-open URL"; does not wait for either. The
// error of the last attempt when neither starts.
Status OpenBrowser(const std::string& url);

}  // namespace pos::platform
