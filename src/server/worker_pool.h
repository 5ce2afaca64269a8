#pragma once
// Up to a fixed number of worker threads, started as the load needs them, running posted
// tasks in order of arrival. The threads are
// detached and keep the pool's state alive: a task that never returns cannot make the owner's
// destruction hang, and the thread ends after it does. Thread-safe.
#include <functional>
#include <memory>

namespace pos::server {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  // Tasks still queued are dropped; running ones finish on their own.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> task);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pos::server
