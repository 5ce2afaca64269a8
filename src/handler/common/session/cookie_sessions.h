#pragma once
// The login service seen from HTTP: the signed session token travels in the "pos-session"
// cookie. CookieSessions reads it from requests for the access control and the screens (it is
// the registry's server::SessionSource) and builds the cookies the login page sets and clears.
// Thread-safe as the login service is.
#include <memory>
#include <string>

#include "base/error.h"
#include "domain/roles.h"
#include "server/http.h"
#include "server/session.h"
#include "service/auth/auth_service.h"

namespace pos::handler {

inline constexpr char kSessionCookieName[] = "pos-session";

// A request without the session cookie.
const Error& ErrNoSessionCookie();  // "http: named cookie not present"

class CookieSessions final : public server::SessionSource {
 public:
  explicit CookieSessions(std::shared_ptr<const service::AuthService> auth);

  // The session of the request's cookie when the login service accepts its token (signature,
  // expiry, holder still entitled). Any error means "no session".
  Result<server::Session> SessionFromRequest(const server::Request& r) const override;
  // The session's role, or "cajero" without a valid session.
  domain::Role RoleFromRequest(const server::Request& r) const;

  // The login cookie: path "/", HttpOnly, SameSite=Lax, Max-Age the session lifetime in seconds.
  server::Cookie SessionCookie(const std::string& token) const;
  // The logout cookie: same name and path, deleted at once.
  static server::Cookie ClearedSessionCookie();

 private:
  std::shared_ptr<const service::AuthService> auth_;
};

}  // namespace pos::handler
