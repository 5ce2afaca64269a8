#pragma once
// Up to a fixed number of worker threads, started as the load needs them, running posted
// tasks in order of arrival. The pool keeps its threads and joins them when it stops, so none
// is still ending (and releasing its per-thread state) while the process exits. A task that
// outlives the stop's deadline is left to end on its own instead: the thread keeps the pool's
// state alive, so the owner's destruction never hangs on it. Thread-safe.
#include <chrono>
#include <functional>
#include <memory>

namespace pos::server {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  // Join(now): idle threads are joined, tasks still queued are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Ignored once the pool has stopped.
  void Post(std::function<void()> task);

  // Stops taking tasks, drops those still queued and waits up to `deadline` for the running
  // ones to return, then joins every thread that is not inside a task. True when all were
  // joined; a thread still inside its task past the deadline is let go.
  bool Join(std::chrono::steady_clock::time_point deadline);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pos::server
