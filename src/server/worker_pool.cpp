#include "server/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace pos::server {

namespace {

struct Worker {
  std::thread thread;
  bool busy = false;  // inside a task
};

}  // namespace

struct WorkerPool::State {
  int max_threads = 1;
  std::mutex mu;
  std::condition_variable cv;    // tasks arrive or the pool stops
  std::condition_variable calm;  // a task returned
  // Guarded by mu. A list: a worker's entry stays where its thread looks at it.
  std::deque<std::function<void()>> tasks;
  std::list<Worker> workers;
  int idle = 0;
  int busy = 0;
  bool closed = false;
};

namespace {

void Work(std::shared_ptr<WorkerPool::State> state, Worker* self);

}  // namespace

WorkerPool::WorkerPool(int threads) : state_(std::make_shared<State>()) {
  state_->max_threads = threads > 0 ? threads : 1;
}

WorkerPool::~WorkerPool() {
  Join(std::chrono::steady_clock::now());
}

void WorkerPool::Post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    state_->tasks.push_back(std::move(task));
    // Threads start as the load asks for them, up to the maximum. The new thread waits for
    // the lock before it looks at its entry.
    if (state_->idle < static_cast<int>(state_->tasks.size()) &&
        static_cast<int>(state_->workers.size()) < state_->max_threads) {
      Worker& w = state_->workers.emplace_back();
      w.thread = std::thread([state = state_, self = &w] { Work(state, self); });
      return;
    }
  }
  state_->cv.notify_one();
}

bool WorkerPool::Join(std::chrono::steady_clock::time_point deadline) {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> ending;
  bool all = true;
  {
    std::unique_lock lock(state_->mu);
    state_->closed = true;
    dropped.swap(state_->tasks);
    state_->cv.notify_all();
    state_->calm.wait_until(lock, deadline, [&] { return state_->busy == 0; });
    for (Worker& w : state_->workers) {
      if (!w.thread.joinable()) continue;
      if (w.busy) {
        w.thread.detach();
        all = false;
      } else {
        // Idle or past its last task: it leaves without running anything more.
        ending.push_back(std::move(w.thread));
      }
    }
  }
  for (auto& t : ending) t.join();
  return all;
}

namespace {

void Work(std::shared_ptr<WorkerPool::State> state, Worker* self) {
  std::unique_lock lock(state->mu);
  while (true) {
    if (state->tasks.empty()) {
      state->idle++;
      state->cv.wait(lock, [&] { return state->closed || !state->tasks.empty(); });
      state->idle--;
    }
    if (state->closed) return;
    auto task = std::move(state->tasks.front());
    state->tasks.pop_front();
    self->busy = true;
    state->busy++;
    lock.unlock();
    task();
    task = nullptr;  // its captures die outside the lock
    lock.lock();
    self->busy = false;
    state->busy--;
    state->calm.notify_all();
  }
}

}  // namespace

}  // namespace pos::server
