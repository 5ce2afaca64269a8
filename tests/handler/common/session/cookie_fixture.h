#pragma once
// The login service's fixture seen from HTTP: requests carrying a token in the session cookie,
// and the cookie reader over the service as it stands (it follows every Rebuild).
#include <string>

#include "handler/common/session/cookie_sessions.h"
#include "server/http.h"
#include "service/auth/auth_fixture.h"

namespace pos::handler::testing {

class CookieFixture : public service::testing::AuthFixture {
 public:
  static server::Request WithCookie(const std::string& token, std::string target = "/admin") {
    server::Request r = server::NewRequest("GET", target);
    r.headers.emplace("Cookie", std::string(kSessionCookieName) + "=" + token);
    return r;
  }

  CookieSessions Sessions() const { return CookieSessions(auth_); }
};

}  // namespace pos::handler::testing
