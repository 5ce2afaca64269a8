/*
 * Sends requests through a Frontend set over stub routes and checks who is let in. Guarded stubs
 * answer REACHED plus their own pattern, so the body tells which of them ran, if one did. The
 * session source takes the role straight from a cookie, which lets a case choose its role with a
 * string. Two tests call the helpers that name a path's capability and tell API requests from page
 * loads; the rest send whole requests to check roles, odd path spellings, redirects to clean paths
 * and writes coming from other sites.
 */
#include "server/access.h"

#include <gtest/gtest.h>

#include "domain/roles.h"
#include "server/fake_sessions.h"
#include "server/server.h"

namespace pos::server {
namespace {

// The bypass test can only notice handlers listed here, so a newly guarded route needs an entry.
// The {name} pattern is the one that answers for /admin/tools/db-dumps/x.json.
constexpr const char* kGuarded[] = {"/admin",
                                    "/admin/",
                                    "/admin/tools/db-wipe",
                                    "/admin/tools/db-import",
                                    "/admin/tools/db-dumps/{name}",
                                    "/admin/tools/seed-example",
                                    "/sys",
                                    "/sys/",
                                    "/sys/query",
                                    "/panel",
                                    "/panel/productos",
                                    "/pos/database/backup"};

class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<Router>();
    for (const char* p : kGuarded) {
      // The lambda copies the pointer p, which refers to a string literal, so it stays valid after
      // SetUp returns.
      ASSERT_TRUE(router->Handle(
          p, [p](const Request&, Response& w) { w.body = std::string("REACHED ") + p; }));
    }
    // This answers 302, not 301, so the bypass test, which follows only 301, stops here if a
    // request lands on it.
    ASSERT_TRUE(
        router->Handle("/", [](const Request& r, Response& w) { w.Redirect(r, "/pos", 302); }));
    ASSERT_TRUE(router->Handle("/pos", [](const Request&, Response& w) { w.body = "pos"; }));
    ASSERT_TRUE(router->Handle("/pos/pay", [](const Request&, Response& w) { w.body = "paid"; }));
    frontend = std::make_unique<Frontend>(router, std::make_shared<testing::CookieRoleSessions>());
  }

  Response Call(const std::string& method, const std::string& target, const std::string& role,
                Headers extra = {}) {
    Request r = NewRequest(method, target);
    // An empty role sends no cookie at all, which means no session. Otherwise the role comes
    // second, after an unrelated cookie, so it has to be found by name.
    if (!role.empty()) r.headers.emplace("Cookie", "theme=dark; pos-session=" + role);
    for (auto& [k, v] : extra) r.headers.emplace(k, v);
    return frontend->Serve(std::move(r));
  }

  std::unique_ptr<Frontend> frontend;
};

TEST(RequiredCapability, FirstMatchingRowWins) {
  // A null capability means the path is unguarded. The narrower rows must come before the general
  // /admin one: db-wipe needs the wipe capability although it also lies under /admin. Matching
  // goes by whole segments, so db-wipeout falls back to the /admin rule and /adminx matches
  // nothing. Letter case counts as well, so /ADMIN has no rule.
  const std::pair<std::string, Capability> cases[] = {
      {"/admin/tools/db-wipe", domain::CanWipeOrRestoreDatabase},
      {"/admin/tools/db-import", domain::CanWipeOrRestoreDatabase},
      {"/admin/tools/db-dumps/pos-20240101.json", domain::CanWipeOrRestoreDatabase},
      {"/admin/tools/db-dumps", domain::CanWipeOrRestoreDatabase},
      {"/admin/tools/db-wipeout", domain::CanAdminister},
      {"/admin/tools/seed-example", domain::CanAdminister},
      {"/admin", domain::CanAdminister},
      {"/admin/", domain::CanAdminister},
      {"/admin/products", domain::CanAdminister},
      {"/panel", domain::CanViewSalesPanel},
      {"/panel/productos", domain::CanViewSalesPanel},
      {"/sys", domain::CanAdminister},
      {"/sys/query", domain::CanAdminister},
      {"/pos/database/backup", domain::CanBackupDatabase},
      {"/adminx", nullptr},
      {"/administrator", nullptr},
      {"/paneles", nullptr},
      {"/pos", nullptr},
      {"/pos/pay", nullptr},
      {"/ADMIN", nullptr},
      {"/", nullptr},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(RequiredCapability(path), want) << path;
}

TEST(IsAPIRequest, HeaderRules) {
  struct Case {
    Headers headers;
    bool api;
  };
  // The header name may be in any case, but its value must be exactly "true". JSON counts anywhere
  // in the Accept list, even with a lower q value behind text/html.
  const Case cases[] = {
      {{{"HX-Request", "true"}}, true},
      {{{"hx-request", "true"}}, true},
      {{{"HX-Request", "TRUE"}}, false},
      {{{"HX-Request", "1"}}, false},
      {{{"Accept", "application/json"}}, true},
      {{{"Accept", "text/html, application/json;q=0.9"}}, true},
      {{{"Accept", "text/html,application/xhtml+xml"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    Request r = NewRequest("GET", "/panel");
    r.headers.insert(c.headers.begin(), c.headers.end());
    EXPECT_EQ(IsAPIRequest(r), c.api) << (c.headers.empty() ? "" : c.headers.begin()->second);
  }
}

TEST_F(Access, AnswersBySessionRoleAndRequestKind) {
  struct Case {
    std::string path, role;
    Headers headers;
    int status;
    std::string want;  // body, or Location for 302
  };
  const std::string denied = "Acceso denegado: su perfil no tiene permiso para esta sección.\n";
  // The session is judged before the role. Without one, an API request gets 401 and a page load
  // goes to the login page with the wanted path encoded in next, so /panel becomes %2Fpanel. With
  // a session, a missing capability gives 403 for both kinds of request. The role " admin" keeps
  // its leading space through the cookie and so does not equal admin.
  const Case cases[] = {
      {"/panel", "", {{"HX-Request", "true"}}, 401, "No autenticado\n"},
      {"/panel", "", {}, 302, "/login?next=%2Fpanel"},
      {"/panel", "", {{"Accept", "text/html, application/json"}}, 401, "No autenticado\n"},
      {"/panel", "", {{"HX-Request", "TRUE"}}, 302, "/login?next=%2Fpanel"},
      {"/admin", "", {}, 302, "/login?next=%2Fadmin"},
      {"/admin/tools/db-wipe", "", {{"Accept", "application/json"}}, 401, "No autenticado\n"},
      // A role without the capability gets 403 with the Spanish text, never a redirect.
      {"/admin", "cajero", {}, 403, denied},
      {"/panel/productos", "cajero", {{"HX-Request", "true"}}, 403, denied},
      {"/sys/query", "cajero", {}, 403, denied},
      {"/pos/database/backup", "cajero", {}, 403, denied},
      {"/admin/tools/db-wipe", "admin", {}, 403, denied},
      {"/admin/tools/db-import", "admin", {}, 403, denied},
      {"/admin/tools/db-dumps/x.json", "admin", {}, 403, denied},
      // Capabilities compare the role exactly.
      {"/admin", "Admin", {}, 403, denied},
      {"/admin", " admin", {}, 403, denied},
      {"/admin/tools/seed-example", "admin", {}, 200, "REACHED /admin/tools/seed-example"},
      {"/admin", "admin", {}, 200, "REACHED /admin"},
      {"/panel", "admin", {}, 200, "REACHED /panel"},
      {"/sys", "admin", {}, 200, "REACHED /sys"},
      {"/pos/database/backup", "admin", {}, 200, "REACHED /pos/database/backup"},
      {"/admin/tools/db-wipe", "root", {}, 200, "REACHED /admin/tools/db-wipe"},
      {"/admin/tools/db-dumps/x.json", "root", {}, 200, "REACHED /admin/tools/db-dumps/{name}"},
      // Unguarded paths pass without a session.
      {"/pos", "", {}, 200, "pos"},
      {"/pos/pay", "", {}, 200, "paid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " role=" + c.role);
    Response w = Call("GET", c.path, c.role, c.headers);
    EXPECT_EQ(w.status, c.status);
    // For a redirect only the target is compared; its body is not checked.
    if (c.status == 302) {
      EXPECT_EQ(w.Header("Location"), c.want);
    } else {
      EXPECT_EQ(w.body, c.want);
    }
    if (c.status == 401 || c.status == 403) {
      // The refusal texts contain accented letters, so the charset has to be declared.
      EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

// Follows 301s as a browser would; reports whether any guarded handler answered.
TEST_F(Access, BypassAttemptsNeverReachAGuardedHandler) {
  struct Case {
    std::string target, role;
  };
  // Each case has either no role or one that lacks the capability for the path it imitates, so a
  // REACHED body would mean that a check was passed by. The spellings cover doubled slashes, dot
  // segments, encoded slashes and letters, changed case, a trailing slash and a semicolon.
  const Case cases[] = {
      {"//admin/tools/db-wipe", ""},
      {"/pos/../admin", ""},
      {"/pos/..%2Fadmin", ""},
      {"/admin%2Ftools", ""},
      {"/admin%2Ftools%2Fdb-wipe", "admin"},
      {"/%61dmin", ""},
      {"/ADMIN", ""},
      {"/Admin/tools/db-wipe", "admin"},
      {"/admin/./tools/db-wipe", "admin"},
      {"/admin/tools//db-wipe", "admin"},
      {"/admin/tools/db-wipe/", "admin"},
      {"/admin/tools/db-wipe/.", "admin"},
      {"/admin/tools/x/../db-wipe", "admin"},
      {"/admin/tools/db-dumps/..%2F..%2Fsys", "cajero"},
      {"/static/../admin", ""},
      {"/panel/../sys/query", "cajero"},
      {"/./panel", ""},
      {"/admin;/tools/db-wipe", ""},
      {"/sys%2F", ""},
      {"/pos/database/../database/backup", "cajero"},
      {"/pos/database//backup", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " role=" + c.role);
    std::string target = c.target;
    Response w;
    // The same role is sent on each hop. The limit keeps a redirect loop from running forever, and
    // any answer other than 301, such as the 302 to the login page, ends the chase.
    for (int hop = 0; hop < 5; hop++) {
      w = Call("GET", target, c.role);
      if (w.status != 301) break;
      target = w.Header("Location");
    }
    // The marker catches a guarded stub whatever its status; the next check also rules out a 200
    // from an unguarded one.
    EXPECT_EQ(w.body.find("REACHED"), std::string::npos) << "answered by: " << w.body;
    EXPECT_NE(w.status, 200);
  }
}

TEST_F(Access, UncleanPathIsRedirectedBeforeTheCheck) {
  // With no session, the clean form of this path would lead to the login page with 302. Getting
  // 301 shows that cleaning comes first, and the role check then applies to the request for the
  // new location. The query survives the redirect.
  Response w = Call("POST", "/admin/../admin/tools/db-wipe?x=1", "");
  EXPECT_EQ(w.status, 301);
  EXPECT_EQ(w.Header("Location"), "/admin/tools/db-wipe?x=1");
}

TEST_F(Access, CrossSiteWritesAreRefused) {
  struct Case {
    std::string method;
    Headers headers;
    bool refused;
  };
  // A cross-site Sec-Fetch-Site refuses a write even when the Origin matches. Otherwise the Origin
  // decides, and the Referer only when no Origin was sent. Hosts are compared whole, so one that
  // merely begins with the server's name is foreign. Port 80 equals no port for http, while 9999
  // is another site. An Origin of "null" and a Referer without a host are refused, but an empty
  // Referer counts as absent.
  const Case cases[] = {
      {"POST", {{"Origin", "http://evil.example"}}, true},
      {"POST", {{"Origin", "null"}}, true},
      {"POST", {{"Origin", "http://127.0.0.1:9999"}}, true},
      {"PUT", {{"Origin", "http://evil.example"}}, true},
      {"PATCH", {{"Origin", "http://evil.example"}}, true},
      {"DELETE", {{"Origin", "http://evil.example"}}, true},
      {"POST", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"POST", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://127.0.0.1"}}, true},
      {"POST", {{"Origin", "http://127.0.0.1"}}, false},
      {"POST", {{"Origin", "HTTP://127.0.0.1:80"}}, false},
      // The host decides, not the scheme: a proxy may speak TLS in front of the server.
      {"POST", {{"Origin", "https://127.0.0.1"}}, false},
      {"POST", {{"Sec-Fetch-Site", "same-origin"}}, false},
      {"POST", {{"Sec-Fetch-Site", "none"}}, false},
      // Without an Origin the sending page's site decides, judged as an Origin is.
      {"POST", {{"Referer", "http://evil.example/form.html"}}, true},
      {"POST", {{"Referer", "http://127.0.0.1.evil.example/"}}, true},
      {"POST", {{"Referer", "http://127.0.0.1:9999/admin"}}, true},
      {"DELETE", {{"Referer", "https://evil.example?next=http://127.0.0.1/"}}, true},
      {"POST", {{"Referer", "about:blank"}}, true},
      {"POST", {{"Referer", "http://127.0.0.1/admin/products?page=2"}}, false},
      {"POST", {{"Referer", "HTTP://127.0.0.1:80/pos"}}, false},
      {"POST", {{"Referer", "http://127.0.0.1"}}, false},
      {"POST", {{"Referer", ""}}, false},
      // The Origin, when sent, is what decides.
      {"POST", {{"Origin", "http://127.0.0.1"}, {"Referer", "http://evil.example/"}}, false},
      {"POST", {{"Origin", "http://evil.example"}, {"Referer", "http://127.0.0.1/"}}, true},
      // Other tills and scripts send none of these headers.
      {"POST", {}, false},
      // Reads are never refused here.
      {"GET", {{"Origin", "http://evil.example"}}, false},
      {"GET", {{"Sec-Fetch-Site", "cross-site"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + (c.headers.empty() ? "" : " " + c.headers.begin()->second));
    // The path is unguarded and no role is sent, so a 403 here comes from the cross-site rule and
    // not from a capability check.
    Response w = Call(c.method, "/pos/pay", "", c.headers);
    if (c.refused) {
      EXPECT_EQ(w.status, 403);
      EXPECT_EQ(w.body, "Acceso denegado: solicitud enviada desde otro sitio.\n");
    } else {
      EXPECT_EQ(w.status, 200);
      EXPECT_EQ(w.body, "paid");
    }
  }
}

}  // namespace
}  // namespace pos::server
