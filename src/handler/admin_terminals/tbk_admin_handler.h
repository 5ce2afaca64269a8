#pragma once
// The console's card-terminal bridge section "/admin/tbk": how the integration is configured
// (token masked) and the pinpad's maintenance commands, each run straight on the pinpad and
// shown with the bridge's answer.
#include <memory>
#include <string>

#include "handler/admin/admin_handler.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::tbk {
class Client;
}

namespace pos::handler::admin {

class TBKAdminHandler {
 public:
  // `client` is null when the integration is not configured.
  TBKAdminHandler(AdminHandler& console, std::shared_ptr<const tbk::Client> client);

  Status Register(AdminHandler& console, server::Router& mux);
  // Any method: the section without a result.
  void Section(const server::Request& r, server::Response& w);
  // POST only: runs the command named by the last path segment (or the form field "action").
  void Action(const server::Request& r, server::Response& w);

  // The section's data ("TBK") for the last action.
  view::Model SectionData(std::string_view action, std::string_view result,
                          std::string_view error) const;

 private:
  // The bridge's answer as indented JSON, and the failure's text.
  std::pair<std::string, std::string> Run(const server::Request& r, std::string_view action) const;
  void Render(const server::Request& r, server::Response& w, std::string_view action,
              std::string_view result, std::string_view error) const;

  AdminHandler& console_;
  std::shared_ptr<const tbk::Client> client_;
};

}  // namespace pos::handler::admin
