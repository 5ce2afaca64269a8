#pragma once
// The start-up banner on standard output and the addresses the screens answer at.
#include <string>
#include <vector>

#include "config/config.h"

namespace pos::app {

// One or two URLs from server.host (trimmed) and server.port; the first is the browser's.
std::vector<std::string> StartupURLs(const config::Config& cfg);
std::string StartupBrowserURL(const config::Config& cfg);

// "  %-12s : %s\n".
std::string StartupLine(const std::string& label, const std::string& value);
// "first - last (actual current, quedan remaining)" of caf.json at `caf_path`, or
// "caf.json no cargado" when it cannot be loaded.
std::string FolioSummary(const std::string& caf_path);
// "os/arch" of this build.
std::string RuntimePlatform();
// The whole banner text.
std::string StartupBanner(const config::Config& cfg, const std::string& caf_path = "caf.json");
void PrintStartupBanner(const config::Config& cfg);

}  // namespace pos::app
