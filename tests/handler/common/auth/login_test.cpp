// Login and logout through the router: the redirects, the 401 answers and the session cookie.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "handler/common/auth/auth_handler.h"
#include "handler/common/session/cookie_fixture.h"
#include "server/router.h"

namespace pos::handler {
namespace {

using testing::CookieFixture;

class Login : public CookieFixture {
 protected:
  Login() { Wire(); }
  void Wire() {
    handler_ = std::make_unique<AuthHandler>(store_, config::TemaConfig{}, auth_);
    router_ = std::make_unique<server::Router>();
    auto st = handler_->RegisterRoutes(*router_);
    ASSERT_TRUE(st) << st.error().Message();
  }
  server::Response PostLogin(const std::string& body) {
    return router_->Serve(server::NewFormRequest("POST", "/login", body));
  }
  server::Response GetWithCookie(const std::string& target, const std::string& token) {
    return router_->Serve(WithCookie(token, target));
  }

  std::unique_ptr<AuthHandler> handler_;
  std::unique_ptr<server::Router> router_;
};

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST_F(Login, APlainVisitShowsTheForm) {
  auto res = router_->Serve(server::NewRequest("GET", "/login"));
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(Contains(res.body, R"(<form method="post" action="/login" autocomplete="off">)"));
  EXPECT_TRUE(Contains(res.body, R"(name="username")"));
  EXPECT_TRUE(Contains(res.body, R"(type="password" id="password" name="password")"));
  EXPECT_TRUE(Contains(res.body, "Ingresar"));
  EXPECT_FALSE(Contains(res.body, R"(class="alert alert-error")"));
}

TEST_F(Login, ASignedInBrowserLandsOnTheSellingPage) {
  auto res = GetWithCookie("/login", LoginToken("Ana", "1234"));
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.Header("Location"), "/pos");
}

TEST_F(Login, ABadCookieCountsAsNoSession) {
  std::string good = LoginToken("Ana", "1234");
  struct Case {
    std::string what, token;
  } cases[] = {{"malformed", "basura"}, {"forged", good.substr(0, good.size() - 2) + "xx"}};
  for (const auto& c : cases) {
    auto res = GetWithCookie("/login", c.token);
    EXPECT_EQ(res.status, 200) << c.what;
    EXPECT_TRUE(Contains(res.body, "Ingresar")) << c.what;
  }
  now_ += 13 * 3600;  // past the 12-hour lifetime
  auto expired = GetWithCookie("/login", good);
  EXPECT_EQ(expired.status, 200);
}

TEST_F(Login, SigningInSetsTheSessionCookie) {
  auto res = PostLogin("username=ana&password=1234");
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.Header("Location"), "/pos");
  std::string cookie = res.Header("Set-Cookie");
  ASSERT_TRUE(cookie.starts_with("pos-session=")) << cookie;
  std::string token = cookie.substr(12, cookie.find(';') - 12);
  EXPECT_EQ(cookie, "pos-session=" + token + "; Path=/; Max-Age=43200; HttpOnly; SameSite=Lax");
  EXPECT_FALSE(Contains(cookie, "Secure"));
  EXPECT_FALSE(Contains(cookie, "Domain"));
  EXPECT_FALSE(Contains(cookie, "Expires"));
  auto session = auth_->ParseToken(token);
  ASSERT_TRUE(session) << session.error().Message();
  EXPECT_EQ(session->user, "Ana");
  EXPECT_EQ(session->role, "cajero");
}

TEST_F(Login, TheRootUserInAnyLetterCase) {
  setenv("POS_ROOT_PASSWORD", "s3creta", 1);
  auto res = PostLogin("username=superuser&password=s3creta");
  EXPECT_EQ(res.status, 302);
  std::string cookie = res.Header("Set-Cookie");
  EXPECT_TRUE(Contains(cookie, "; Max-Age=43200; HttpOnly; SameSite=Lax")) << cookie;
  auto session = auth_->ParseToken(cookie.substr(12, cookie.find(';') - 12));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->role, "root");
}

TEST_F(Login, FailedLoginsAre401AndEchoNothing) {
  AddCashier("c-3", "Carla", "4321", "cajero", false);
  struct Case {
    std::string what, body, secret;
  } cases[] = {
      {"wrong PIN", "username=Ana&password=9876", "9876"},
      {"unknown user", "username=Nadie&password=Pin-4455", "Pin-4455"},
      {"inactive cashier", "username=Carla&password=4321", "4321"},
      {"empty password", "username=Ana&password=", ""},
      {"empty user", "username=&password=1234", "1234"},
  };
  for (const auto& c : cases) {
    auto res = PostLogin(c.body);
    EXPECT_EQ(res.status, 401) << c.what;
    EXPECT_TRUE(Contains(res.body, "Usuario o clave incorrectos")) << c.what;
    EXPECT_TRUE(Contains(res.body, R"(class="alert alert-error")")) << c.what;
    EXPECT_FALSE(res.headers.contains("Set-Cookie")) << c.what;
    if (!c.secret.empty()) {
      EXPECT_FALSE(Contains(res.body, c.secret)) << c.what;
    }
    // Nothing typed comes back, not even the user name.
    EXPECT_FALSE(Contains(res.body, "value=\"")) << c.what;
  }
}

TEST_F(Login, AnUnreadableFormIs401) {
  auto r = server::NewRequest("POST", "/login");
  r.headers.emplace("Content-Type", "multipart/form-data; boundary=B");
  r.body = "--B\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nAna";
  server::ParseBody(r);  // as the server does before dispatch
  auto res = router_->Serve(std::move(r));
  EXPECT_EQ(res.status, 401);
  EXPECT_TRUE(Contains(res.body, "formulario ilegible"));
}

TEST_F(Login, CredentialsInTheAddressAreNotRead) {
  auto res = router_->Serve(server::NewRequest("POST", "/login?username=Ana&password=1234"));
  EXPECT_EQ(res.status, 401);
  EXPECT_FALSE(res.headers.contains("Set-Cookie"));
}

TEST_F(Login, OtherMethodsAre405) {
  for (std::string method : {"PUT", "DELETE", "PATCH"}) {
    auto res = router_->Serve(server::NewRequest(method, "/login"));
    EXPECT_EQ(res.status, 405) << method;
    EXPECT_EQ(res.Header("Allow"), "GET, HEAD, POST") << method;
    EXPECT_EQ(res.body, "Metodo no permitido\n") << method;
  }
}

// Logging out changes state: a link or an image elsewhere must not end the cashier's session.
TEST_F(Login, LogoutRemovesTheCookieOnPostOnly) {
  std::string token = LoginToken("Ana", "1234");
  for (std::string method : {"GET", "HEAD", "DELETE"}) {
    auto r = server::NewRequest(method, "/logout");
    r.headers.emplace("Cookie", "pos-session=" + token);
    auto res = router_->Serve(std::move(r));
    EXPECT_EQ(res.status, 405) << method;
    EXPECT_EQ(res.Header("Allow"), "POST") << method;
    EXPECT_FALSE(res.headers.contains("Set-Cookie")) << method;
  }
  struct Case {
    std::string method, cookie;
  } cases[] = {{"POST", token}, {"POST", ""}};
  for (const auto& c : cases) {
    auto r = server::NewRequest(c.method, "/logout");
    if (!c.cookie.empty()) r.headers.emplace("Cookie", "pos-session=" + c.cookie);
    auto res = router_->Serve(std::move(r));
    EXPECT_EQ(res.status, 302) << c.method;
    EXPECT_EQ(res.Header("Location"), "/login") << c.method;
    EXPECT_EQ(res.Header("Set-Cookie"), "pos-session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax")
        << c.method;
  }
}

TEST_F(Login, LogoutEndsTheSessionItsCookieCarried) {
  std::string token = LoginToken("Ana", "1234");
  std::string other = LoginToken("Ana", "1234");
  auto r = server::NewRequest("POST", "/logout");
  r.headers.emplace("Cookie", "pos-session=" + token);
  ASSERT_EQ(router_->Serve(std::move(r)).status, 302);
  // The token kept by whoever copied it opens nothing any more; the other login still does.
  EXPECT_FALSE(Sessions().SessionFromRequest(WithCookie(token)));
  EXPECT_TRUE(Sessions().SessionFromRequest(WithCookie(other)));
  EXPECT_EQ(GetWithCookie("/login", token).status, 200);
}

TEST_F(Login, ReturnsToThePageThatAskedForIt) {
  struct Case {
    std::string next, want;
  } cases[] = {
      {"/admin?section=customers", "/admin?section=customers"},
      {"/panel", "/panel"},
      {"", "/pos"},
      {"https://elsewhere.test/", "/pos"},
      {"//elsewhere.test/admin", "/pos"},
      {"/\\elsewhere.test", "/pos"},
      {"/admin\r\nSet-Cookie: x=1", "/pos"},
      {"/login?next=/admin", "/pos"},
      {"/logout", "/pos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    EXPECT_EQ(ReturnPath(c.next), c.want);
  }
  // The form carries it from the page's address to the redirect after the login.
  auto page =
      router_->Serve(server::NewRequest("GET", "/login?next=%2Fadmin%3Fsection%3Dcustomers"));
  EXPECT_TRUE(Contains(page.body, R"(name="next" value="/admin?section=customers")")) << page.body;
  auto res = PostLogin("username=Ana&password=1234&next=%2Fadmin%3Fsection%3Dcustomers");
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.Header("Location"), "/admin?section=customers");
  auto outside = PostLogin("username=Ana&password=1234&next=%2F%2Felsewhere.test");
  EXPECT_EQ(outside.Header("Location"), "/pos");
  // Already signed in: straight there.
  auto again = GetWithCookie("/login?next=%2Fpanel", LoginToken("Ana", "1234"));
  EXPECT_EQ(again.Header("Location"), "/panel");
}

TEST_F(Login, RoleFromRequest) {
  std::string admin = LoginToken("Berta", "9999");
  std::string cajero = LoginToken("Ana", "1234");
  struct Case {
    std::string what, cookie, role;
  } cases[] = {
      {"no cookie", "", "cajero"},
      {"malformed", "x.y", "cajero"},
      {"admin", admin, "admin"},
      {"cashier", cajero, "cajero"},
  };
  const CookieSessions sessions = Sessions();
  for (const auto& c : cases) {
    auto r = server::NewRequest("GET", "/panel");
    if (!c.cookie.empty()) r.headers.emplace("Cookie", "pos-session=" + c.cookie);
    EXPECT_EQ(RoleFromRequest(r, &sessions), c.role) << c.what;
  }
  now_ += 13 * 3600;
  EXPECT_EQ(RoleFromRequest(WithCookie(admin), &sessions), "cajero") << "expired";
  EXPECT_EQ(RoleFromRequest(WithCookie(admin), nullptr), "cajero") << "no session source";
}

}  // namespace
}  // namespace pos::handler
