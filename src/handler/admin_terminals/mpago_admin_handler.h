#pragma once
// The console's section for the card terminal and QR payments of the Mercado Pago provider,
// "/admin/mpago": the configuration with every credential masked (the webhook secret only as
// set or not), a check of the flags that calls nobody, and a real test charge on the terminal.
#include <memory>
#include <string>

#include "handler/admin/admin_handler.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::mpago {
class Client;
}

namespace pos::handler::admin {

class MPagoAdminHandler {
 public:
  // `client` is null when the terminal integration is not configured.
  MPagoAdminHandler(AdminHandler& console, std::shared_ptr<const mpago::Client> client);

  Status Register(AdminHandler& console, server::Router& mux);
  void Section(const server::Request& r, server::Response& w);
  // POST only: "health" or "test-pay".
  void Action(const server::Request& r, server::Response& w);

  view::Model SectionData(std::string_view action, std::string_view result,
                          std::string_view error) const;

 private:
  std::pair<std::string, std::string> Run(const server::Request& r, std::string_view action) const;
  void Render(const server::Request& r, server::Response& w, std::string_view action,
              std::string_view result, std::string_view error) const;

  AdminHandler& console_;
  std::shared_ptr<const mpago::Client> client_;
};

}  // namespace pos::handler::admin
