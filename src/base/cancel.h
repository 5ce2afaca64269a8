#pragma once
// Cancellation of one request's slow waits (a payment terminal, a polled QR payment). The
// request's owner cancels it when the browser goes away or the server stops; whoever waits on a
// peer checks it or sleeps through WaitFor so the wait ends at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pos {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Safe from any thread, any number of times; wakes every WaitFor.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Sleeps up to `timeout`; true when the token was cancelled before or during the wait.
  bool WaitFor(std::chrono::milliseconds timeout) const;

  // A token nobody cancels, for callers that have no request behind them.
  static const CancelToken& Never();

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
};

}  // namespace pos
