#include "base/republish.h"

#include "base/log.h"

namespace pos {

void Republisher::Register(std::string name, Refresh refresh) {
  if (!refresh) return;
  std::lock_guard lock(mu_);
  entries_.push_back({std::move(name), std::move(refresh)});
}

void Republisher::Republish() const {
  std::vector<Entry> entries;
  {
    // Run outside the lock: a refresh may take its own locks or register nothing else.
    std::lock_guard lock(mu_);
    entries = entries_;
  }
  for (const Entry& e : entries) {
    if (auto st = e.refresh(); !st) {
      log::Printf("[republish] {} sin actualizar tras el cambio masivo: {}", e.name,
                  st.error().Message());
    }
  }
}

}  // namespace pos
