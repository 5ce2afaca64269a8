#pragma once
// A consistent copy of both databases on demand, for a signed-in root user or administrator,
// into the backup folder "bk" under the data folder.
//
// Construction: BackupHandler(deps) with the configuration store, the backups of both
// databases and the login service; then RegisterRoutes(mux) for POST /pos/database/backup. The
// handler checks the session itself (the same answers as the host's access control), then the
// method.
#include <chrono>
#include <functional>
#include <memory>

#include "base/error.h"
#include "base/time.h"
#include "config/store.h"
#include "domain/repositories.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"

namespace pos::handler {

struct BackupHandlerDeps {
  std::shared_ptr<config::ConfigStore> cfg;  // data folder, database paths, branch, terminal
  std::shared_ptr<const domain::DatabaseBackup> tx_backup;  // the transaction database
  std::shared_ptr<const domain::DatabaseBackup> mt_backup;  // the master-data database
  std::shared_ptr<const server::SessionSource> sessions;    // null: nobody is signed in
  std::function<Time()> now;                                // Time::Now when empty
  // Both copies together; a copy already running is not interrupted, the next one does not
  // start once the limit has passed.
  std::chrono::milliseconds limit{30000};
};

class BackupHandler {
 public:
  explicit BackupHandler(BackupHandlerDeps deps);

  Status RegisterRoutes(server::Router& mux);
  void DatabaseBackup(const server::Request& r, server::Response& w);

 private:
  BackupHandlerDeps deps_;
};

}  // namespace pos::handler
