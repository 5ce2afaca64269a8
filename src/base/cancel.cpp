#include "base/cancel.h"

namespace pos {

void CancelToken::Cancel() {
  {
    // The flag is set under the mutex so a waiter between its check and its sleep cannot miss
    // the wake-up.
    std::lock_guard lock(mu_);
    cancelled_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

bool CancelToken::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return Cancelled(); });
}

const CancelToken& CancelToken::Never() {
  static const CancelToken never;
  return never;
}

}  // namespace pos
