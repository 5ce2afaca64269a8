#pragma once
// A terminal or a branch as people read it on any screen: this till's own name when the id is
// its own and a name is stored, the id otherwise (another till's records carry only ids).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"

namespace pos::screen {

std::string TerminalLabel(const config::Config& cfg, std::string_view terminal_id);
std::string BranchLabel(const config::Config& cfg, std::string_view branch_id);
// Id → name of the terminals whose name is known (this till's).
std::vector<std::pair<std::string, std::string>> TerminalNames(const config::Config& cfg);

}  // namespace pos::screen
