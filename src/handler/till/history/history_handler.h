#pragma once
// The sales history screens: the page "/pos/history" (sales and shifts tabs), the selling
// screen's modal "/pos/sales/history" and the downloads "/pos/sales/export". Like the rest of
// the selling screen they answer without a login; the session's role only widens what is
// shown (root and admin: every sale, dates), it never narrows access.
//
// Construction: fill SalesHistoryDeps, build the handler, then RegisterRoutes on the router.
// The routes take any method; they only read.
#include <functional>
#include <memory>

#include "base/time.h"
#include "config/store.h"
#include "handler/till/history/history_view.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"

namespace pos::handler {

struct SalesHistoryDeps {
  std::shared_ptr<config::ConfigStore> cfg;  // read at every request
  SalesHistorySource source;
  // Optional: without it every request counts as a cashier's.
  std::shared_ptr<const server::SessionSource> sessions;
  // The moment of the downloads; Time::Now when empty.
  std::function<Time()> now;
};

class SalesHistoryHandler {
 public:
  explicit SalesHistoryHandler(SalesHistoryDeps deps);

  Status RegisterRoutes(server::Router& mux);

  void SalesHistoryPage(const server::Request& r, server::Response& w);
  void SalesHistory(const server::Request& r, server::Response& w);
  void SalesExport(const server::Request& r, server::Response& w);

 private:
  SalesHistoryQuery QueryOf(const server::Request& r) const;
  Time Now() const;

  SalesHistoryDeps deps_;
};

}  // namespace pos::handler
