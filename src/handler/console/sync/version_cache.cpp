/*
 * Hands out the header of the last export while its stamp matches and it is young enough. Building
 * happens under the lock, so simultaneous requests wait for one export instead of each running
 * their own.
 */
#include "handler/console/sync/version_cache.h"

#include "service/dump/catalog_stamp.h"

namespace pos::handler::admin_sync {

Result<dump::DatabaseDumpMeta> CatalogVersionCache::Get(const dump::DumpSource& source) {
  std::lock_guard lock(mu_);
  // Taken before the export: a change during the build leaves an older stamp behind, and the next
  // call builds again.
  const std::string stamp = dump::CatalogStamp(source);
  const auto now = std::chrono::steady_clock::now();
  if (meta_ && stamp == stamp_ && now - built_ < max_age_) return *meta_;
  auto built = dump::ExportCatalogJSON(source);
  if (!built) {
    meta_.reset();
    return std::unexpected(built.error());
  }
  meta_ = built->meta;
  stamp_ = stamp;
  built_ = now;
  return *meta_;
}

void CatalogVersionCache::Invalidate() {
  std::lock_guard lock(mu_);
  meta_.reset();
}

}  // namespace pos::handler::admin_sync
