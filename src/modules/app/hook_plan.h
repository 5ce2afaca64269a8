#pragma once
// Which optional post-checkout hooks the configuration asks for and cannot get. Each one logs
// a single warning at start-up and sales complete without it.
#include <string>
#include <vector>

#include "config/config.h"

namespace pos::appmodules {

std::vector<std::string> HookWarnings(const config::Config& cfg);

}  // namespace pos::appmodules
