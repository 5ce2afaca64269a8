#pragma once
// The console's section for the card terminal and QR payments of the Mercado Pago provider,
// "/admin/mpago": the configuration with every credential masked (the webhook secret only as
// set or not), a check of the flags that calls nobody, and a real test charge on the terminal.
#include <memory>
#include <string>

#include "handler/console/terminals/terminal_section.h"

namespace pos::mpago {
class Client;
}
namespace pos::checkout {
class ChargeJournal;
}

namespace pos::handler::admin {

class MPagoAdminHandler final : public TerminalSection {
 public:
  // `client` is null when the terminal integration is not configured. The test charge is
  // written in `charges` before the terminal is asked, as every charge is; without a journal
  // the terminal is not asked.
  MPagoAdminHandler(AdminHandler& console, std::shared_ptr<const mpago::Client> client,
                    std::shared_ptr<checkout::ChargeJournal> charges);

  // The section's data ("MPago") for the last action.
  view::Model SectionData(std::string_view action, std::string_view result,
                          std::string_view error) const override;

 private:
  bool Configured() const override { return client_ != nullptr; }
  // "health" (the flags, calling nobody) or "test-pay" (a real charge on the terminal).
  std::pair<std::string, std::string> Run(const server::Request& r,
                                          std::string_view action) const override;

  std::shared_ptr<const mpago::Client> client_;
  std::shared_ptr<checkout::ChargeJournal> charges_;
};

}  // namespace pos::handler::admin
