/*
 * Counts recent login failures in two tables, one by normalised user name and one by client
 * address, both guarded by one mutex. Wait only reads the locks, so it goes before the password
 * check; Failed or Succeeded reports the outcome afterwards. Failed prunes both tables first,
 * which makes the size of a failure list the count inside the window.
 */
#include "service/auth/login_throttle.h"

#include <utility>

#include "base/names.h"

namespace pos::service {

namespace {

// User names count as the login reads them: "ana", " ANA " and "Ana" with a combining mark or
// doubled blank are one name, one count.
std::string UserKey(std::string_view user) {
  return text::NameKey(user);
}

}  // namespace

LoginThrottle::LoginThrottle(LoginThrottleOptions options) : options_(std::move(options)) {}

Time LoginThrottle::Now() const {
  return options_.now ? options_.now() : Time::Now();
}

void LoginThrottle::Prune(const Time& now) {
  const Time oldest = now.Add(Duration{-options_.window.ns});
  for (auto* records : {&users_, &addresses_}) {
    for (auto it = records->begin(); it != records->end();) {
      auto& f = it->second.failures;
      while (!f.empty() && f.front() < oldest) f.pop_front();
      // A record with no failures left stays while its lock runs, as happens when the lockout is
      // longer than the window; erasing it would lift the lock early.
      if (f.empty() && it->second.locked_until <= now) {
        it = records->erase(it);
      } else {
        ++it;
      }
    }
  }
}

Duration LoginThrottle::Wait(std::string_view user, std::string_view address) {
  std::lock_guard lock(mu_);
  const Time now = Now();
  Duration wait{};
  auto check = [&](const std::map<std::string, Record, std::less<>>& records,
                   const std::string& key) {
    auto it = records.find(key);
    if (it == records.end() || it->second.locked_until <= now) return;
    Duration left = it->second.locked_until.Sub(now);
    // With both the name and the address locked, the longer wait counts.
    if (left > wait) wait = left;
  };
  check(users_, UserKey(user));
  check(addresses_, std::string(address));
  return wait;
}

bool LoginThrottle::Fail(std::map<std::string, Record, std::less<>>& records,
                         const std::string& key, const Time& now) {
  Record& r = records[key];
  r.failures.push_back(now);
  // With a limit of 5, the first four failures return here and the fifth sets the lock.
  if (static_cast<int64_t>(r.failures.size()) < options_.max_failures) return false;
  // Read before the lock is moved: a failure counted during a running lock extends it but returns
  // false, so it is not reported as a new one.
  const bool was_locked = r.locked_until > now;
  r.locked_until = now.Add(options_.lockout);
  return !was_locked;
}

bool LoginThrottle::Failed(std::string_view user, std::string_view address) {
  std::lock_guard lock(mu_);
  const Time now = Now();
  Prune(now);
  bool locked = Fail(users_, UserKey(user), now);
  // Called on its own line because joining both calls with || would leave the address uncounted
  // whenever the name locks.
  if (Fail(addresses_, std::string(address), now)) locked = true;
  return locked;
}

void LoginThrottle::Succeeded(std::string_view user) {
  std::lock_guard lock(mu_);
  users_.erase(UserKey(user));
}

std::string ClientAddress(std::string_view remote_addr) {
  if (remote_addr.starts_with('[')) {
    size_t end = remote_addr.find(']');
    if (end != std::string_view::npos) return std::string(remote_addr.substr(1, end - 1));
  }
  size_t colon = remote_addr.rfind(':');
  // More than one colon without brackets is a bare IPv6 address.
  if (colon != std::string_view::npos && remote_addr.find(':') == colon) {
    return std::string(remote_addr.substr(0, colon));
  }
  // A bare "::1" ends up here whole: its first colon is at 0 and its last at 1.
  return std::string(remote_addr);
}

}  // namespace pos::service
