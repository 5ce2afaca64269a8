#pragma once
// A session source for tests: the pos-session cookie holds the role itself.
#include "server/session.h"

namespace pos::server::testing {

class CookieRoleSessions : public SessionSource {
 public:
  Result<Session> SessionFromRequest(const Request& r) const override {
    auto c = r.Cookie("pos-session");
    if (!c || c->empty()) return Fail("http: named cookie not present");
    return Session{"tester", *c, Time::Now()};
  }
};

}  // namespace pos::server::testing
