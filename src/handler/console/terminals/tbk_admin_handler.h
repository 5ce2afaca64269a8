#pragma once
// The console's card-terminal bridge section "/admin/tbk": how the integration is configured
// (token masked) and the pinpad's maintenance commands, each run straight on the pinpad and
// shown with the bridge's answer.
#include <memory>
#include <string>

#include "handler/console/terminals/terminal_section.h"

namespace pos::tbk {
class Client;
}

namespace pos::handler::admin {

class TBKAdminHandler final : public TerminalSection {
 public:
  // `client` is null when the integration is not configured.
  TBKAdminHandler(AdminHandler& console, std::shared_ptr<const tbk::Client> client);

  // The section's data ("TBK") for the last action.
  view::Model SectionData(std::string_view action, std::string_view result,
                          std::string_view error) const override;

 private:
  bool Configured() const override { return client_ != nullptr; }
  std::pair<std::string, std::string> Run(const server::Request& r,
                                          std::string_view action) const override;

  std::shared_ptr<const tbk::Client> client_;
};

}  // namespace pos::handler::admin
