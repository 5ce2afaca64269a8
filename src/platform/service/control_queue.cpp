/*
 * Hands control requests between threads under one mutex; Push notifies after unlocking, and Wait
 * rechecks the queue on waking, so spurious wakeups return nothing early.
 */
#include "platform/service/service_manager.h"

namespace pos::platform {

void ControlQueue::Push(ServiceControl c) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(c);
  }
  cv_.notify_all();
}

std::optional<ServiceControl> ControlQueue::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return std::nullopt;
  ServiceControl c = queue_.front();
  queue_.pop_front();
  return c;
}

}  // namespace pos::platform
