/*
 * Serves the help page from the configuration, the theme and the "msg" text of the query.
 */
#include "handler/common/auth/help_handler.h"

#include <utility>

#include "base/json.h"
#include "handler/common/auth/page_model.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"

namespace pos::handler {

HelpHandler::HelpHandler(std::shared_ptr<config::ConfigStore> cfg, config::TemaConfig tema)
    : cfg_(std::move(cfg)), tema_(std::move(tema)) {}

Status HelpHandler::RegisterRoutes(server::Router& mux) {
  return mux.Handle("/ayuda", screen::Bind(this, &HelpHandler::Help));
}

void HelpHandler::Help(const server::Request& r, server::Response& w) {
  view::Model m = view::Model::object();
  // The store is asked on each request, while the theme stays the one given at construction.
  m["Config"] = AuthPageConfigModel(*cfg_->Current());
  m["Tema"] = AuthPageTemaModel(tema_);
  m["Message"] = r.Query("msg");
  view::RenderTemplate(w, "ayuda.html", m);
}

}  // namespace pos::handler
