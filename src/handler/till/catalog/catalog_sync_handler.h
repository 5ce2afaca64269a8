#pragma once
// The till's side of the catalogue exchange: "/pos/catalog/check" compares the source's
// catalogue version with the one last pulled here; "/pos/catalog/pull" downloads the source's
// catalogue and imports it when its version differs (or when an administrator forces it; the
// import republishes what the till holds in memory) and empties the cart. A pull never replaces a
// cart that holds lines unless an administrator forces it. Every pull except an automatic one that
// finds nothing new is written to the sync log of the pull folder.
//
// Thread-safe: nothing is kept between requests; the import holds the maintenance gate.
#include <memory>

#include "base/error.h"
#include "config/store.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"

namespace pos::service {
class AdminService;
class CartService;
}  // namespace pos::service

namespace pos::handler::till_catalog {

// The till's one cart.
inline constexpr char kTillCart[] = "default";

struct CatalogSyncDeps {
  std::shared_ptr<config::ConfigStore> cfg;
  std::shared_ptr<service::AdminService> admin;  // null: 503
  std::shared_ptr<service::CartService> carts;
  std::shared_ptr<const server::SessionSource> sessions;  // may be null: nobody may force
};

class CatalogSyncHandler {
 public:
  explicit CatalogSyncHandler(CatalogSyncDeps deps);

  Status RegisterRoutes(server::Router& mux);
  void Check(const server::Request& r, server::Response& w);
  void Pull(const server::Request& r, server::Response& w);

 private:
  bool IsAdminSession(const server::Request& r) const;
  std::string PullDir() const;

  CatalogSyncDeps deps_;
};

}  // namespace pos::handler::till_catalog
