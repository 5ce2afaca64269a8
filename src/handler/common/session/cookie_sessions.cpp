/*
 * Carries the session token between cookies and the login service, which judges it on every
 * request; nothing is cached here. `auth_` is used without a null check, so a service must be
 * given.
 */
#include "handler/common/session/cookie_sessions.h"

#include <utility>

#include "base/time.h"

namespace pos::handler {

const Error& ErrNoSessionCookie() {
  static const Error e("http: named cookie not present");
  return e;
}

CookieSessions::CookieSessions(std::shared_ptr<const service::AuthService> auth)
    : auth_(std::move(auth)) {}

Result<server::Session> CookieSessions::SessionFromRequest(const server::Request& r) const {
  auto cookie = r.Cookie(kSessionCookieName);
  if (!cookie) return Fail(ErrNoSessionCookie());
  return auth_->SessionFromToken(*cookie);
}

// A visitor without a session and a real cashier get the same role, so use SessionFromRequest to
// tell whether anyone is signed in.
domain::Role CookieSessions::RoleFromRequest(const server::Request& r) const {
  auto session = SessionFromRequest(r);
  return session ? session->role : domain::Role(domain::kRoleCajero);
}

server::Cookie CookieSessions::SessionCookie(const std::string& token) const {
  server::Cookie c;
  c.name = kSessionCookieName;
  c.value = token;
  c.path = "/";
  c.max_age = auth_->TTL().ns / Duration::kSecond;
  c.http_only = true;
  c.same_site = server::Cookie::SameSite::kLax;
  return c;
}

server::Cookie CookieSessions::ClearedSessionCookie() {
  server::Cookie c;
  c.name = kSessionCookieName;
  // Browsers replace a cookie only when name and path match, so both must equal those in
  // SessionCookie; the negative Max-Age then deletes it.
  c.path = "/";
  c.max_age = -1;
  c.http_only = true;
  c.same_site = server::Cookie::SameSite::kLax;
  return c;
}

}  // namespace pos::handler
