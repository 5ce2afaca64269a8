#pragma once
// The process-wide maintenance gate. Work that replaces whole databases (wipe, restore, catalogue
// import) holds it exclusively; work that must not see half a replacement (sale finalisation, the
// stock deduction after a sale) holds it shared. Waiting for the exclusive side is bounded so a
// maintenance screen can tell the owner to try again instead of hanging behind a card payment.
// Thread-safe; one instance per process (Process()), or a local one in tests.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace pos::db {

class MaintenanceGate {
 public:
  using SharedHold = std::shared_lock<std::shared_timed_mutex>;
  using ExclusiveHold = std::unique_lock<std::shared_timed_mutex>;

  static MaintenanceGate& Process();

  // Blocks while maintenance runs or waits to run: a steady stream of overlapping sales must
  // not keep maintenance out for ever. A thread takes the gate at most once at a time.
  SharedHold Shared();
  // Empty when the gate could not be taken within `wait` (a sale is in progress).
  std::optional<ExclusiveHold> TryExclusive(std::chrono::milliseconds wait);

 private:
  std::shared_timed_mutex mu_;
  std::mutex waiting_mu_;
  std::condition_variable waiting_cv_;
  int waiting_ = 0;  // exclusive requests not yet served; guarded by waiting_mu_
};

}  // namespace pos::db
