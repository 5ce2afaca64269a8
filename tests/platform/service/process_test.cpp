// Commands run with input, separate output streams, extra environment and a time limit.
#include "platform/service/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

namespace pos::platform {
namespace {

using namespace std::chrono_literals;

TEST(ProcessWithOptions, FeedsInputAndKeepsTheStreamsApart) {
  CommandOptions options;
  options.input = std::string("a\0b\xff", 4) + std::string(300000, 'x');  // beyond a pipe's buffer
  options.env = {"POS_PROBE=uno dos"};
  auto r = RunCommand({"sh", "-c", "wc -c; echo \"$POS_PROBE\" >&2; exit 4"}, options);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->exit_code, 4);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out, "300004\n");
  EXPECT_EQ(r->err, "uno dos\n");
}

TEST(ProcessWithOptions, AChildThatIgnoresItsInputDoesNotHurtTheCaller) {
  // Default SIGPIPE handling would end this test process if the write raised it.
  signal(SIGPIPE, SIG_DFL);
  CommandOptions options;
  options.input = std::string(1 << 20, 'x');
  auto r = RunCommand({"true"}, options);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
}

TEST(ProcessWithOptions, AHangingChildAndItsChildrenAreKilledAtTheLimit) {
  CommandOptions options;
  options.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  // The shell's own child keeps the output open after the shell is gone.
  auto r = RunCommand({"sh", "-c", "echo begun; sleep 30 & wait"}, options);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->out, "begun\n");
  EXPECT_LT(took, 10s);
}

TEST(ProcessWithOptions, AMissingProgramFailsToStart) {
  auto r = RunCommand({"/nonexistent/program"}, CommandOptions{});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("/nonexistent/program"), std::string::npos);
}

}  // namespace
}  // namespace pos::platform
