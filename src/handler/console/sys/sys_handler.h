#pragma once
// The SQL inspector "/sys/": the tables of one database with their columns, keys, incoming
// references and first rows, the relation diagram, one reading statement at a time, and a JSON
// status for diagnostics. The master-data database unless the query says db=tx. Access (the
// administrator capability) is decided by the host before any handler runs.
//
// Construction: SysHandler(deps), then RegisterRoutes: "/sys" (302 to "/sys/"), "/sys/"
// (GET; its subtree too), "/sys/query" (POST, field sql_query), "/sys/status" (GET).
#include <chrono>
#include <functional>
#include <memory>

#include "base/error.h"
#include "base/time.h"
#include "config/store.h"
#include "domain/inspector.h"
#include "domain/outbox.h"
#include "handler/common/view/view.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::handler::sys {

struct SysHandlerDeps {
  std::shared_ptr<config::ConfigStore> cfg;
  std::shared_ptr<const domain::DatabaseInspector> mt;  // master data
  std::shared_ptr<const domain::DatabaseInspector> tx;  // transactions
  std::function<Time()> now;                            // Time::Now when empty
  // Where the push of this server's sales stands; no "sync" key when empty.
  std::function<Result<domain::OutboxSummary>()> push_summary;
  std::chrono::milliseconds page_limit{15000};
  std::chrono::milliseconds query_limit{20000};
};

class SysHandler {
 public:
  explicit SysHandler(SysHandlerDeps deps);

  pos::Status RegisterRoutes(server::Router& mux);
  void RedirectHome(const server::Request& r, server::Response& w);
  void Home(const server::Request& r, server::Response& w);
  void Query(const server::Request& r, server::Response& w);
  void StatusJSON(const server::Request& r, server::Response& w);

  // The page's data for the request (the chosen database and table).
  Result<view::Model> PageData(const server::Request& r) const;

 private:
  bool WantsTx(const server::Request& r) const;
  const domain::DatabaseInspector& For(const server::Request& r) const;

  SysHandlerDeps deps_;
};

}  // namespace pos::handler::sys
