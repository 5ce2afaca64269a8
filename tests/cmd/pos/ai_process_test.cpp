// The real executable with the AI model configured: it wires the model clients, the read-only
// query runner and the promotion builder at start-up without calling the model and without
// writing the key anywhere, and still ends cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

TEST_F(WorkingFolder, StartsWithTheAIModelConfiguredAndNeverShowsTheKey) {
  const std::string key = "sk-very-secret-4711";
  WriteSetup(R"(, "ai_model": {"enabled": true, "provider": "anthropic_foundry", )"
             R"("endpoint": "http://127.0.0.1:9", "deployment": "claude-x", "api_key": ")" +
             key + R"(", "max_tokens": 512})");
  WriteCaf();
  Process p = Process::Start(dir_);
  ASSERT_TRUE(WaitForServer(port_, 90s)) << p.Err();
  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  auto code = p.Wait(30s);
  ASSERT_TRUE(code) << "did not end after SIGTERM";
  EXPECT_EQ(*code, 0) << p.Err();
  EXPECT_EQ(p.Out().find(key), std::string::npos);
  EXPECT_EQ(p.Err().find(key), std::string::npos);
  EXPECT_EQ(p.Err().find("app-ai"), std::string::npos) << p.Err();
  ExpectDatabasesClosed();
}

}  // namespace
}  // namespace pos::process
