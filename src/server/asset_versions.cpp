/*
 * Keeps one process-wide map from URL path to content version. Recording a version takes the lock
 * exclusively and building a page's URL takes it shared, so page renders do not block one another.
 */
#include "server/asset_versions.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace pos::server {

namespace {

struct Versions {
  std::shared_mutex mu;
  std::map<std::string, std::string, std::less<>> by_path;  // guarded by mu
};

Versions& Table() {
  static auto* table = new Versions();  // never destroyed: pages may render during exit
  return *table;
}

}  // namespace

void RecordAssetVersion(std::string_view url_path, std::string_view version) {
  Versions& t = Table();
  std::unique_lock lock(t.mu);
  // Recording a path again replaces its version, so pages rendered afterwards carry the new URL.
  t.by_path.insert_or_assign(std::string(url_path), std::string(version));
}

std::string VersionedAssetURL(std::string_view url_path) {
  Versions& t = Table();
  std::shared_lock lock(t.mu);
  auto it = t.by_path.find(url_path);
  if (it == t.by_path.end()) return std::string(url_path);
  std::string url(url_path);
  url += '?';
  url += kAssetVersionKey;
  url += '=';
  url += it->second;
  return url;
}

}  // namespace pos::server
