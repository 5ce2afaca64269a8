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
#include <memory>

#include "base/error.h"
#include "config/store.h"
#include "handler/admin/admin_handler.h"
#include "handler/admin_sync/version_cache.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"

namespace pos::service {
class AdminService;
}

namespace pos::handler::admin_sync {

inline constexpr size_t kMaxCatalogBytes = size_t{64} << 20;

struct SyncHandlerDeps {
  std::shared_ptr<config::ConfigStore> cfg;
  std::shared_ptr<service::AdminService> admin;
  std::shared_ptr<const server::SessionSource> sessions;  // may be null: no administrator access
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
  bool MayReadLiveCatalog(const server::Request& r) const;

  SyncHandlerDeps deps_;
  CatalogVersionCache versions_;
};

}  // namespace pos::handler::admin_sync
