#pragma once
// The inventory count screens under "/conteo": the count sheet (pick an active template, type
// the counted quantities, finish), the sheet's automatic draft saves (JSON), discarding a
// draft, the history of counts, one count's detail and sending it by e-mail.
//
// Every route needs a session of any role: pages and redirecting actions send a visitor
// without one to "/login", the draft save answers 401 JSON (its caller is a script). Counts are
// stamped with the configured local code, branch and terminal and with the session's user.
//
// Construction: fill ConteoHandlerDeps (config, count service required; sessions and the
// notification service optional), then RegisterRoutes. Every route is a bare path: the
// handler checks the method itself.
#include <memory>
#include <optional>
#include <string>

#include "config/store.h"
#include "config/tema.h"
#include "notify/notify_service.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"
#include "service/count/inventory_count_service.h"

namespace pos::handler {

struct ConteoHandlerDeps {
  std::shared_ptr<config::ConfigStore> cfg;  // read at every request
  config::TemaConfig tema;
  std::shared_ptr<service::InventoryCountService> counts;
  // Without it no request carries a session.
  std::shared_ptr<const server::SessionSource> sessions;
  // Without it e-mailing a count reports that the mail service is not available.
  std::shared_ptr<notify::NotifyService> notify;
};

class ConteoHandler {
 public:
  explicit ConteoHandler(ConteoHandlerDeps deps);

  // "/conteo", "/conteo/save", "/conteo/borrador", "/conteo/borrador/descartar",
  // "/conteo/historial", "/conteo/historial/ver", "/conteo/historial/email".
  Status RegisterRoutes(server::Router& mux);

  void Index(const server::Request& r, server::Response& w);
  void Save(const server::Request& r, server::Response& w);
  void SaveDraft(const server::Request& r, server::Response& w);
  void DiscardDraft(const server::Request& r, server::Response& w);
  void History(const server::Request& r, server::Response& w);
  void Detail(const server::Request& r, server::Response& w);
  void Email(const server::Request& r, server::Response& w);

 private:
  std::optional<server::Session> CurrentSession(const server::Request& r) const;
  service::CountLocation Location() const;

  ConteoHandlerDeps deps_;
};

}  // namespace pos::handler
