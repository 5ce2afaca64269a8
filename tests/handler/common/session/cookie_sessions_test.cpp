// Sessions read from the login cookie, the cookies themselves and the access control over them.
#include "handler/common/session/cookie_sessions.h"

#include <gtest/gtest.h>

#include "handler/common/session/cookie_fixture.h"
#include "server/access.h"
#include "service/auth/session_ending_cashiers.h"

namespace pos::handler::testing {
namespace {

using CookieSessionsTest = CookieFixture;

// The login name is given in lower case, yet the session carries "Berta", the spelling on record.
TEST_F(CookieSessionsTest, ValidSessionFromTheCookie) {
  std::string token = LoginToken("berta", "9999");
  auto s = Sessions().SessionFromRequest(WithCookie(token));
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->user, "Berta");
  EXPECT_EQ(s->role, "admin");
  EXPECT_EQ(Sessions().RoleFromRequest(WithCookie(token)), "admin");
}

TEST_F(CookieSessionsTest, RequestsWithoutAValidSession) {
  auto none = Sessions().SessionFromRequest(server::NewRequest("GET", "/admin"));
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(ErrNoSessionCookie()));
  // The role lookup reports no error: without a valid session it falls back to "cajero", the role
  // without administrator rights.
  EXPECT_EQ(Sessions().RoleFromRequest(server::NewRequest("GET", "/admin")), "cajero");

  std::string token = LoginToken("Berta", "9999");
  std::string tampered = token;
  // Picks whichever of A and B the token does not end in, so the altered text differs whatever the
  // signature was.
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  auto bad = Sessions().SessionFromRequest(WithCookie(tampered));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "firma de sesion invalida");
  EXPECT_EQ(Sessions().RoleFromRequest(WithCookie(tampered)), "cajero");

  // One second past twelve hours, 43201 in all, moves the fixture's clock just beyond the
  // session's life.
  now_ += 12 * 3600 + 1;
  auto expired = Sessions().SessionFromRequest(WithCookie(token));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Message(), "sesion expirada");
}

TEST_F(CookieSessionsTest, AccessControlRefusesADeactivatedAdministrator) {
  // The same reader serves every check below, so each refusal shows that a change of the account
  // reaches a reader that already exists.
  const CookieSessions sessions = Sessions();
  std::string token = LoginToken("Berta", "9999");
  server::Request page = WithCookie(token, "/admin/products");
  server::Response ok;
  EXPECT_TRUE(server::Authorize(page, ok, sessions));

  // Deactivated in the console: the open session ends at once.
  service::SessionEndingCashiers console(cashiers_, auth_);
  domain::Cashier off = CashierRow("c-2");
  off.is_active = false;
  ASSERT_TRUE(console.Update(off));
  server::Response redirected;
  EXPECT_FALSE(server::Authorize(page, redirected, sessions));
  EXPECT_EQ(redirected.status, 302);
  // The page asked for travels in next with its slashes escaped, ready for use after login.
  EXPECT_EQ(redirected.Header("Location"), "/login?next=%2Fadmin%2Fproducts");

  // Back as a cashier: the old administrator token stays refused.
  domain::Cashier back = CashierRow("c-2");
  back.is_active = true;
  back.role = "cajero";
  ASSERT_TRUE(console.Update(back));
  server::Request api = WithCookie(token, "/admin/products");
  // With the header htmx adds to its requests, the refusal is a bare 401 instead of a redirect to
  // the login page.
  api.headers.emplace("HX-Request", "true");
  server::Response refused;
  EXPECT_FALSE(server::Authorize(api, refused, sessions));
  EXPECT_EQ(refused.status, 401);
}

TEST_F(CookieSessionsTest, Cookies) {
  // A lifetime of zero hours falls back to twelve, hence the Max-Age of 43200 below. Rebuild comes
  // first so that the service takes up the changed setting.
  cfg_.auth.session_ttl_hours = 0;
  Rebuild();
  EXPECT_EQ(Sessions().SessionCookie("TOKEN").String(),
            "pos-session=TOKEN; Path=/; Max-Age=43200; HttpOnly; SameSite=Lax");
  // Browsers drop a cookie on Max-Age=0, but only if name and path match the one they hold, so
  // Path=/ has to agree with the session cookie above.
  EXPECT_EQ(CookieSessions::ClearedSessionCookie().String(),
            "pos-session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
}

}  // namespace
}  // namespace pos::handler::testing
