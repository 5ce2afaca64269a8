#pragma once
// The console's preparation assistants: the list and create form (section "assistants"), the
// visual builder (section "assistant_edit") and the routes that create, save, toggle and delete
// definitions. Every change edits a copy, saves asistente.json and only then publishes the
// copy, so the selling screen sees the new definitions at once or not at all.
#include <memory>

#include "config/assistants.h"
#include "handler/console/admin/admin_handler.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::service {
class AdminService;
}

namespace pos::handler::admin {

class AssistantBuilder {
 public:
  AssistantBuilder(AdminHandler& console, std::shared_ptr<config::AssistantsStore> assistants,
                   std::shared_ptr<service::AdminService> admin);

  Status Register(AdminHandler& console, server::Router& mux);

  void Create(const server::Request& r, server::Response& w);  // POST only
  void Edit(const server::Request& r, server::Response& w);    // GET shows; POST saves
  void Delete(const server::Request& r, server::Response& w);  // POST only
  void Toggle(const server::Request& r, server::Response& w);  // POST only

  // The assistants section's keys.
  void FillSection(const server::Request& r, view::Model& data) const;

 private:
  void ShowBuilder(const server::Request& r, server::Response& w,
                   const config::AssistantDefinition& d) const;

  AdminHandler& console_;
  std::shared_ptr<config::AssistantsStore> assistants_;
  std::shared_ptr<service::AdminService> admin_;
};

}  // namespace pos::handler::admin
