#include "platform/db/maintenance_gate.h"

namespace pos::db {

MaintenanceGate& MaintenanceGate::Process() {
  static MaintenanceGate gate;
  return gate;
}

MaintenanceGate::SharedHold MaintenanceGate::Shared() {
  return SharedHold(mu_);
}

std::optional<MaintenanceGate::ExclusiveHold> MaintenanceGate::TryExclusive(
    std::chrono::milliseconds wait) {
  ExclusiveHold hold(mu_, std::defer_lock);
  if (!hold.try_lock_for(wait)) return std::nullopt;
  return hold;
}

}  // namespace pos::db
