#include "server/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pos::server {

struct WorkerPool::State {
  int max_threads = 1;
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu.
  std::deque<std::function<void()>> tasks;
  int threads = 0;
  int idle = 0;
  bool closed = false;
};

namespace {

void Work(std::shared_ptr<WorkerPool::State> state);

}  // namespace

WorkerPool::WorkerPool(int threads) : state_(std::make_shared<State>()) {
  state_->max_threads = threads > 0 ? threads : 1;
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
  bool spawn = false;
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    state_->tasks.push_back(std::move(task));
    // Threads start as the load asks for them, up to the maximum.
    if (state_->idle < static_cast<int>(state_->tasks.size()) &&
        state_->threads < state_->max_threads) {
      state_->threads++;
      spawn = true;
    }
  }
  if (spawn) {
    std::thread([state = state_] { Work(state); }).detach();
  } else {
    state_->cv.notify_one();
  }
}

namespace {

void Work(std::shared_ptr<WorkerPool::State> state) {
  std::unique_lock lock(state->mu);
  while (true) {
    if (state->tasks.empty()) {
      state->idle++;
      state->cv.wait(lock, [&] { return state->closed || !state->tasks.empty(); });
      state->idle--;
    }
    if (state->closed) {
      state->threads--;
      return;
    }
    auto task = std::move(state->tasks.front());
    state->tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // its captures die outside the lock
    lock.lock();
  }
}

}  // namespace

}  // namespace pos::server
