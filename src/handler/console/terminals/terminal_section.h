#pragma once
// What the card-terminal sections of the console do alike: the section under its name, its
// page with the configuration, and the POST actions run on the peer with the answer (or the
// text that the integration is off) shown under the configuration.
#include <string>
#include <string_view>
#include <utility>

#include "handler/console/admin/admin_handler.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::handler::admin {

class TerminalSection {
 public:
  virtual ~TerminalSection() = default;

  Status Register(AdminHandler& console, server::Router& mux);
  // Any method: the section without a result.
  void Section(const server::Request& r, server::Response& w);
  // POST only: runs the command named by the last path segment (or the form field "action").
  void Action(const server::Request& r, server::Response& w);

  // The section's data for the last action.
  virtual view::Model SectionData(std::string_view action, std::string_view result,
                                  std::string_view error) const = 0;

 protected:
  struct Names {
    std::string_view section;   // the route "/admin/<section>" and the console's section name
    std::string_view data_key;  // where the page reads SectionData
    std::string_view disabled;  // the answer to every action while the peer is not configured
  };
  TerminalSection(AdminHandler& console, Names names) : console_(console), names_(names) {}

  // Whether the peer's client is configured; Run is only called when it is.
  virtual bool Configured() const = 0;
  // The peer's answer as indented JSON, and the failure's text.
  virtual std::pair<std::string, std::string> Run(const server::Request& r,
                                                  std::string_view action) const = 0;

  AdminHandler& console_;

 private:
  void Render(const server::Request& r, server::Response& w, std::string_view action,
              std::string_view result, std::string_view error) const;

  Names names_;
};

}  // namespace pos::handler::admin
