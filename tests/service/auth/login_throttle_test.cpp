// The brake on guessing PINs: five failures of one name or from one address within five
// minutes make further attempts wait thirty seconds, on a clock the test moves by hand.
#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "service/auth/auth_fixture.h"
#include "service/auth/login_throttle.h"

namespace pos::service::testing {
namespace {

class LoginThrottleTest : public AuthFixture {
 protected:
  Result<Session> Try(const std::string& user, const std::string& password,
                      const std::string& address = "10.0.0.5") {
    return auth_->Login(user, password, address, &retry_after_);
  }
  static bool Throttled(const Result<Session>& r) {
    return !r && r.error().Is(ErrLoginThrottled());
  }
  int Locks(const log::Capture& logs) const {
    int n = 0;
    std::string text = logs.Text();
    for (size_t at = 0; (at = text.find("demasiados intentos fallidos", at)) != std::string::npos;
         ++at) {
      ++n;
    }
    return n;
  }
  Duration retry_after_{};
};

TEST_F(LoginThrottleTest, FiveFailuresOfANameMakeItWaitThirtySeconds) {
  log::Capture logs;
  // From five addresses, so only the name's count can lock.
  for (int i = 0; i < 5; ++i) {
    auto r = Try("ana", "000" + std::to_string(i), "10.0.0." + std::to_string(i));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrInvalidCredentials())) << i;
  }
  // Locked: even the right PIN, from a fresh address, is not checked.
  auto locked = Try(" ANA ", "1234", "10.0.0.99");
  ASSERT_TRUE(Throttled(locked));
  EXPECT_EQ(locked.error().Message(),
            "Demasiados intentos fallidos: espere 30 segundos antes de volver a intentar");
  EXPECT_EQ(retry_after_, Duration::Seconds(30));
  EXPECT_TRUE(Try("Berta", "9999", "10.0.0.99")) << "another name is not locked";

  now_ += 29;
  EXPECT_TRUE(Throttled(Try("Ana", "1234", "10.0.0.99")));
  EXPECT_EQ(retry_after_, Duration::Seconds(1));
  EXPECT_EQ(Locks(logs), 1) << logs.Text();  // logged once, when the lock began
  EXPECT_TRUE(logs.Contains("usuario \"ana\"")) << logs.Text();
  EXPECT_FALSE(logs.Contains("0001")) << "a tried PIN is never logged";

  now_ += 1;
  ASSERT_TRUE(Try("Ana", "1234", "10.0.0.99"));
  // The success forgot the name's failures: one more slip does not lock again.
  EXPECT_FALSE(Throttled(Try("Ana", "4321", "10.0.0.98")));
  EXPECT_FALSE(Throttled(Try("Ana", "1234", "10.0.0.98")));
}

TEST_F(LoginThrottleTest, FiveFailuresFromAnAddressLockThatAddressForEveryName) {
  for (const char* user : {"Ana", "Berta", "Nadie", "SuperUser", "Otro"}) {
    ASSERT_FALSE(Throttled(Try(user, "0000", "192.168.1.50")));
  }
  EXPECT_TRUE(Throttled(Try("Berta", "9999", "192.168.1.50")));
  EXPECT_TRUE(Try("Berta", "9999", "192.168.1.51")) << "another address is not locked";
  // A valid login elsewhere does not reset the address: one account must not clear a run.
  EXPECT_TRUE(Throttled(Try("Ana", "1234", "192.168.1.50")));
}

TEST_F(LoginThrottleTest, OnlyFailuresInsideTheWindowCount) {
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(Throttled(Try("Ana", "0000")));
  now_ += 5 * 60 + 1;  // the four have left the window
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(Throttled(Try("Ana", "0000")));
  EXPECT_TRUE(Try("Ana", "1234"));
}

TEST_F(LoginThrottleTest, AFailureAfterTheLockLocksAgainAndIsLoggedAgain) {
  log::Capture logs;
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(Throttled(Try("Ana", "0000")));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Throttled(Try("Ana", "0000")));
  EXPECT_EQ(Locks(logs), 1);
  now_ += 30;
  EXPECT_FALSE(Throttled(Try("Ana", "0000")));  // checked, and wrong
  EXPECT_TRUE(Throttled(Try("Ana", "1234")));   // the failures are still in the window
  EXPECT_EQ(Locks(logs), 2) << logs.Text();
}

TEST(ClientAddress, DropsThePort) {
  struct Case {
    const char *remote, *want;
  } cases[] = {
      {"10.0.0.7:51234", "10.0.0.7"},
      {"[::1]:8080", "::1"},
      {"::1", "::1"},
      {"10.0.0.7", "10.0.0.7"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ClientAddress(c.remote), c.want) << c.remote;
}

}  // namespace
}  // namespace pos::service::testing
