#include "server/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pos::server {

struct WorkerPool::State {
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu.
  std::deque<std::function<void()>> tasks;
  bool closed = false;
};

WorkerPool::WorkerPool(int threads) : state_(std::make_shared<State>()) {
  for (int i = 0; i < (threads > 0 ? threads : 1); i++) {
    std::thread([state = state_] {
      std::unique_lock lock(state->mu);
      while (true) {
        state->cv.wait(lock, [&] { return state->closed || !state->tasks.empty(); });
        if (state->closed) return;
        auto task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // its captures die outside the lock
        lock.lock();
      }
    }).detach();
  }
}

WorkerPool::~WorkerPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
    dropped.swap(state_->tasks);
  }
  state_->cv.notify_all();
}

void WorkerPool::Post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->cv.notify_one();
}

}  // namespace pos::server
