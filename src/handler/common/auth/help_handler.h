#pragma once
// The help page "/ayuda": static explanations of the system, with an optional message banner
// (the query value "msg") that other screens use to report an outcome.
//
// Construction: HelpHandler(config store, theme), then RegisterRoutes on the router.
#include <memory>

#include "config/store.h"
#include "config/tema.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::handler {

class HelpHandler {
 public:
  HelpHandler(std::shared_ptr<config::ConfigStore> cfg, config::TemaConfig tema);

  Status RegisterRoutes(server::Router& mux);
  // Any method.
  void Help(const server::Request& r, server::Response& w);

 private:
  std::shared_ptr<config::ConfigStore> cfg_;
  config::TemaConfig tema_;
};

}  // namespace pos::handler
