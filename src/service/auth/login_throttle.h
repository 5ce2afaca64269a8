#pragma once
// Failed logins counted per user name and per client address. A cashier's PIN has four digits:
// without a brake the whole space is tried in minutes. After `max_failures` failures within
// `window` for either the name or the address, attempts of that name or from that address are
// refused for `lockout`, without checking any password; a failure after the lock ended locks
// again while the earlier ones are still inside the window. A successful login forgets the
// name's failures (never the address's: one valid account must not reset a guessing run).
// Thread-safe; the clock is injectable for tests.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/time.h"

namespace pos::service {

struct LoginThrottleOptions {
  int max_failures = 5;
  Duration window = Duration::Minutes(5);
  Duration lockout = Duration::Seconds(30);
  std::function<Time()> now;  // Time::Now when empty
};

class LoginThrottle {
 public:
  explicit LoginThrottle(LoginThrottleOptions options = {});

  // How long the attempt must wait; zero (or less) when it may go ahead.
  Duration Wait(std::string_view user, std::string_view address);
  // Counts a failed attempt. True when it locked the name or the address just now, so the lock
  // is logged once.
  bool Failed(std::string_view user, std::string_view address);
  void Succeeded(std::string_view user);

 private:
  struct Record {
    std::deque<Time> failures;  // inside the window, oldest first
    Time locked_until;
  };
  Time Now() const;
  // Drops failures older than the window and records that are left with nothing to say.
  void Prune(const Time& now);
  bool Fail(std::map<std::string, Record, std::less<>>& records, const std::string& key,
            const Time& now);

  LoginThrottleOptions options_;
  std::mutex mu_;  // guards what follows
  std::map<std::string, Record, std::less<>> users_;
  std::map<std::string, Record, std::less<>> addresses_;
};

// "10.0.0.7" of "10.0.0.7:51234", "::1" of "[::1]:51234"; the text itself without a port.
std::string ClientAddress(std::string_view remote_addr);

}  // namespace pos::service
