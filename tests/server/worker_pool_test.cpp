#include "server/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>

namespace pos::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Per-thread state a task leaves behind, as a TLS library does: released only when its thread
// ends.
std::atomic<int> made{0};
std::atomic<int> released{0};
struct ThreadState {
  ThreadState() { made++; }
  ~ThreadState() { released++; }
};
void TouchThreadState() {
  thread_local ThreadState state;
  (void)state;
}

TEST(WorkerPool, JoinEndsEveryThreadAndItsStateBeforeReturning) {
  made = 0;
  released = 0;
  constexpr int kThreads = 4;
  WorkerPool pool(kThreads);
  // Every task holds its thread until all have started, so the pool runs all four at once.
  std::latch together(kThreads);
  for (int i = 0; i < kThreads; i++) {
    pool.Post([&] {
      TouchThreadState();
      together.arrive_and_wait();
    });
  }
  together.wait();
  ASSERT_TRUE(pool.Join(Clock::now() + 60s));
  EXPECT_EQ(made.load(), kThreads);
  EXPECT_EQ(released.load(), kThreads);
}

TEST(WorkerPool, AStopLetsTheRunningTaskFinishAndDropsTheQueuedOnes) {
  WorkerPool pool(1);
  std::promise<void> go;
  std::shared_future<void> started_go = go.get_future().share();
  std::atomic<bool> inside{false}, finished{false}, queued_ran{false}, late_ran{false};
  pool.Post([&, started_go] {
    inside = true;
    started_go.wait();
    finished = true;
  });
  pool.Post([&] { queued_ran = true; });  // waits behind the first: one thread only
  while (!inside) std::this_thread::sleep_for(1ms);

  auto joined = std::async(std::launch::async, [&] { return pool.Join(Clock::now() + 60s); });
  // The stop waits for the task inside; it is told to end (here: released) and ends.
  EXPECT_EQ(joined.wait_for(50ms), std::future_status::timeout);
  go.set_value();
  ASSERT_TRUE(joined.get());
  EXPECT_TRUE(finished);
  EXPECT_FALSE(queued_ran);
  // A task posted after the stop is ignored: neither run nor kept for later, so what it holds
  // is released before Post returns (a task queued, or handed to a thread, would still hold it).
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  pool.Post([&late_ran, held = std::move(held)] { late_ran = true; });
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(late_ran);
  // A second stop waits for whatever would still run: nothing did.
  EXPECT_TRUE(pool.Join(Clock::now() + 60s));
  EXPECT_FALSE(late_ran);
}

TEST(WorkerPool, ATaskPastTheDeadlineIsLeftToEndWithoutHoldingTheOwner) {
  std::promise<void> go;
  std::shared_future<void> release = go.get_future().share();
  std::promise<void> ended;
  std::future<void> task_ended = ended.get_future();
  std::atomic<bool> inside{false};
  {
    WorkerPool pool(2);
    pool.Post([&inside, release, &ended] {
      inside = true;
      release.wait();
      ended.set_value();
    });
    while (!inside) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(pool.Join(Clock::now() + 20ms));
  }  // the pool is gone while its task still runs
  go.set_value();
  EXPECT_EQ(task_ended.wait_for(60s), std::future_status::ready);
}

}  // namespace
}  // namespace pos::server
