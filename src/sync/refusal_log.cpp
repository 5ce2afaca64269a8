/*
 * Tests and records a key in one locked step, then prints after unlocking, so logging never holds
 * mu_.
 */
#include "sync/refusal_log.h"

#include "base/log.h"

namespace pos::sync {

void RefusalLog::Once(const std::string& key, const std::string& line) {
  {
    std::lock_guard lock(mu_);
    if (seen_.contains(key)) return;
    if (seen_.size() >= kMaxKeys) seen_.clear();
    seen_.insert(key);
  }
  log::Print(line);
}

}  // namespace pos::sync
