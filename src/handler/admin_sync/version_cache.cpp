#include "handler/admin_sync/version_cache.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/db/conn.h"

namespace pos::handler::admin_sync {

namespace {

void AddFile(std::string& stamp, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    stamp += path + ":-;";
    return;
  }
  stamp += fmt::format("{}:{}:{}:{}.{};", path, st.st_ino, st.st_size, st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec);
}

std::string Stamp(const dump::DumpSource& source) {
  std::string stamp = source.branch + "|" + source.terminal + "|";
  const std::string db = source.mt.Path();
  // The catalogue tables' own change mark: writes to other tables (a sale's stock) leave it.
  // The file's identity still counts, as a restored file may carry an older mark.
  auto mark = source.mt.QueryInt("SELECT mark FROM catalog_changes WHERE id = 1");
  if (mark || mark.error().Is(db::ErrNoRows())) {
    struct stat st {};
    const bool found = ::stat(db.c_str(), &st) == 0;
    stamp += fmt::format("{}:{}:{};", db, found ? st.st_ino : 0, mark ? *mark : 0);
  } else {
    // A database without the mark: any change to its files counts.
    AddFile(stamp, db);
    AddFile(stamp, db + "-wal");
  }
  for (const std::string& f : source.sync_files) AddFile(stamp, f);
  return stamp;
}

}  // namespace

Result<dump::DatabaseDumpMeta> CatalogVersionCache::Get(const dump::DumpSource& source) {
  std::lock_guard lock(mu_);
  const std::string stamp = Stamp(source);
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
