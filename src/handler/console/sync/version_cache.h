#pragma once
// The live catalogue's version header, built once per change of the catalogue rather than on
// every request: the tills ask for it at every page load and every automatic check. A change is
// a write to a catalogue table (the database's change mark moves; a sale's stock writes do
// not move it), another database file, or a change to a side file the dump carries; the value
// is also dropped after a short while in case a change fell within the file system's timestamp
// resolution. Thread-safe.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "service/dump/catalog_export.h"
#include "service/dump/dump_format.h"

namespace pos::handler::admin_sync {

class CatalogVersionCache {
 public:
  explicit CatalogVersionCache(std::chrono::seconds max_age = std::chrono::seconds(30))
      : max_age_(max_age) {}

  // The header of the catalogue dump of `source`, built afresh only when something changed.
  Result<dump::DatabaseDumpMeta> Get(const dump::DumpSource& source);
  // Forgets the value (this server just changed its catalogue).
  void Invalidate();

 private:
  std::chrono::seconds max_age_;
  std::mutex mu_;
  // Guarded by mu_.
  std::optional<dump::DatabaseDumpMeta> meta_;
  std::string stamp_;
  std::chrono::steady_clock::time_point built_{};
};

}  // namespace pos::handler::admin_sync
