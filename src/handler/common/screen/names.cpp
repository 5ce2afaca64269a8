/*
 * Chooses between this till's configured name and the bare id, comparing ids exactly and treating
 * a name of only blanks as not stored.
 */
#include "handler/common/screen/names.h"

#include "base/text.h"

namespace pos::screen {

namespace {

std::string NameOr(std::string_view own_id, std::string_view own_name, std::string_view id) {
  // Without the empty test, a record with no id would match a till whose own id is not configured
  // and take its name.
  if (!id.empty() && id == own_id && !text::TrimSpace(own_name).empty()) {
    return std::string(own_name);
  }
  return std::string(id);
}

}  // namespace

std::string TerminalLabel(const config::Config& cfg, std::string_view terminal_id) {
  return NameOr(cfg.terminal.id, cfg.terminal.name, terminal_id);
}

std::string BranchLabel(const config::Config& cfg, std::string_view branch_id) {
  return NameOr(cfg.branch.id, cfg.branch.name, branch_id);
}

std::vector<std::pair<std::string, std::string>> TerminalNames(const config::Config& cfg) {
  if (cfg.terminal.id.empty() || text::TrimSpace(cfg.terminal.name).empty()) return {};
  return {{cfg.terminal.id, cfg.terminal.name}};
}

}  // namespace pos::screen
