/*
 * Derives the catalogue and version addresses from the configuration, along with the options for
 * downloading them. Both the check and the pull go through here, so they agree on mode and
 * address.
 */
#include "handler/till/catalog/catalog_source.h"

#include "base/text.h"
#include "handler/common/dumpfiles/catalog_state.h"

namespace pos::handler::till_catalog {

std::string SyncMode(const config::Config& cfg) {
  return cfg.cloud.enabled && !text::TrimSpace(cfg.cloud.endpoint).empty() ? "cloud" : "local";
}

Result<CatalogSource> CatalogSyncURL(const config::Config& cfg, const std::string& pull_dir) {
  CatalogSource out;
  out.mode = SyncMode(cfg);
  if (out.mode == "cloud") {
    std::string base = dumpfiles::URLBase(cfg.cloud.endpoint);
    if (base.empty()) {
      // Not an address the download takes: keep it as written so its refusal names it.
      base = text::Trim(cfg.cloud.endpoint);
      while (base.ends_with('/')) base.pop_back();
    }
    out.catalog_url = base + "/catalog/latest.json";
    out.version_url = base + "/catalog/version.json";
    return out;
  }
  // Local mode leaves version_url empty, which makes the check read the whole catalogue.
  auto url = dumpfiles::LoadLastPullURL(pull_dir);
  if (!url) return std::unexpected(url.error());
  out.catalog_url = *url;
  return out;
}

dumpfiles::FetchOptions PullFetchOptions(const config::Config& cfg) {
  dumpfiles::FetchOptions options;
  options.api_key = text::Trim(cfg.cloud.api_key);
  // The key is tied to the origin of the endpoint, so a remembered address on another host does
  // not receive it.
  options.key_origin = dumpfiles::URLOrigin(cfg.cloud.endpoint);
  return options;
}

}  // namespace pos::handler::till_catalog
