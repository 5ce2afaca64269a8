/*
 * Admits many shared holders or one exclusive holder, and makes new shared callers wait while
 * waiting_ counts an exclusive request.
 */
#include "platform/db/maintenance_gate.h"

namespace pos::db {

MaintenanceGate& MaintenanceGate::Process() {
  static MaintenanceGate gate;
  return gate;
}

MaintenanceGate::SharedHold MaintenanceGate::Shared() {
  {
    std::unique_lock lock(waiting_mu_);
    waiting_cv_.wait(lock, [this] { return waiting_ == 0; });
  }
  return SharedHold(mu_);
}

std::optional<MaintenanceGate::ExclusiveHold> MaintenanceGate::TryExclusive(
    std::chrono::milliseconds wait) {
  {
    std::lock_guard lock(waiting_mu_);
    ++waiting_;
  }
  ExclusiveHold hold(mu_, std::defer_lock);
  const bool taken = hold.try_lock_for(wait);
  {
    // Runs after a timeout too: a count left above zero would block Shared() for ever.
    std::lock_guard lock(waiting_mu_);
    --waiting_;
  }
  waiting_cv_.notify_all();
  if (!taken) return std::nullopt;
  return hold;
}

}  // namespace pos::db
