#pragma once
// The catalogue's publishing side and the console's sync section: the live catalogue
// "/catalog/latest.json" (for tills holding this server's key, or an administrator) and its
// version "/catalog/version.json" (open to all); catalogue dump files of the pull folder
// (written, listed, downloaded); importing a catalogue into this server; and the sync settings
// form "/admin/sincro". Console actions answer 303 to the sync section with a message.
//
// Thread-safe: the configuration is read per request; the version header is cached until the
// catalogue changes.
#include <cstddef>
#include <functional>
#include <memory>

#include "base/error.h"
#include "config/store.h"
#include "domain/outbox.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/sync/version_cache.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"

namespace pos::service {
class AdminService;
}

namespace pos::handler::admin_sync {

struct SyncHandlerDeps {
  std::shared_ptr<config::ConfigStore> cfg;
  std::shared_ptr<service::AdminService> admin;
  std::shared_ptr<const server::SessionSource> sessions;  // may be null: no administrator access
  // Where the push of this server's sales stands (may be empty: not shown).
  std::function<Result<domain::OutboxSummary>()> push_summary;
  // Whether this server has taken in sales from other tills (may be empty: none).
  std::function<Result<bool>()> receives_sales;
};

class SyncHandler {
 public:
  explicit SyncHandler(SyncHandlerDeps deps);

  Status RegisterRoutes(server::Router& mux);
  // The keys of the console's section "sync".
  void FillSection(const server::Request& r, view::Model& data);

  void CatalogLatest(const server::Request& r, server::Response& w);
  void CatalogVersion(const server::Request& r, server::Response& w);
  // POST only: a page visit must not write files.
  void ExportCatalog(const server::Request& r, server::Response& w);
  void ImportCatalog(const server::Request& r, server::Response& w);
  void DownloadCatalog(const server::Request& r, server::Response& w);
  void SaveSettings(const server::Request& r, server::Response& w);

  // What the catalogue export reads, with the current branch and terminal.
  dump::DumpSource Source() const;
  std::string PullDir() const;
  // Forgets the catalogue version built for the tills (after a bulk change of the data).
  void ForgetCatalogVersion();

 private:
  // Who reads the live catalogue: a till with the centre's key, an administrator, or nobody.
  enum class CatalogReader { kNobody, kAdministrator, kTill };
  CatalogReader LiveCatalogReader(const server::Request& r) const;

  SyncHandlerDeps deps_;
  CatalogVersionCache versions_;
};

}  // namespace pos::handler::admin_sync
