#pragma once
// Where a till takes its catalogue from, worked out afresh for every request: the central
// server's live catalogue in cloud mode, the remembered address in local mode.
#include <string>

#include "base/error.h"
#include "config/config.h"
#include "handler/common/dumpfiles/dump_fetch.h"

namespace pos::handler::till_catalog {

struct CatalogSource {
  std::string mode;         // "cloud" or "local"
  std::string catalog_url;  // the live catalogue
  std::string version_url;  // cloud mode only
};

// "cloud" when cloud.enabled and cloud.endpoint (trimmed) is not blank, else "local".
std::string SyncMode(const config::Config& cfg);
// The catalogue and version addresses from the endpoint's scheme, host and port (a path in the
// endpoint is not part of them); in local mode the remembered address of `pull_dir` with its
// errors.
Result<CatalogSource> CatalogSyncURL(const config::Config& cfg, const std::string& pull_dir);
// The download rules of a pull: the key goes only to the endpoint's own origin.
dumpfiles::FetchOptions PullFetchOptions(const config::Config& cfg);

}  // namespace pos::handler::till_catalog
