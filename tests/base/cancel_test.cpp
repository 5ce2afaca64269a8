#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/cancel.h"

namespace pos {
namespace {

using namespace std::chrono_literals;

TEST(CancelToken, WaitEndsWhenAnotherThreadCancels) {
  CancelToken token;
  EXPECT_FALSE(token.Cancelled());
  EXPECT_FALSE(token.WaitFor(1ms));  // a plain timeout is not a cancellation

  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    token.Cancel();
  });
  // Without the wake-up this would sleep for the whole minute.
  EXPECT_TRUE(token.WaitFor(60s));
  canceller.join();
  EXPECT_TRUE(token.Cancelled());
  EXPECT_TRUE(token.WaitFor(60s));  // already cancelled: returns at once
}

TEST(CancelToken, NeverIsNeverCancelled) {
  EXPECT_FALSE(CancelToken::Never().Cancelled());
  EXPECT_FALSE(CancelToken::Never().WaitFor(1ms));
}

}  // namespace
}  // namespace pos
