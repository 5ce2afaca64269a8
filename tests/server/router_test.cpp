#include "server/router.h"

#include <gtest/gtest.h>

namespace pos::server {
namespace {

// Each handler answers with its name and the wildcard values it saw.
Handler Named(std::string name) {
  return [name](const Request& r, Response& w) {
    w.body = name;
    for (const auto& [k, v] : r.path_values) w.body += " " + k + "=" + v;
  };
}

class RouterTable : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/",
                          "/static/",
                          "/tema/",
                          "/pos",
                          "/pos/cart/add",
                          "/pos/cart/{id}",
                          "/api/products/{id}",
                          "/api/products/search",
                          "/api/products/barcode/{barcode}",
                          "/shift/report/{id}",
                          "/shift/report/{id}/email",
                          "/admin",
                          "/admin/",
                          "/admin/tools/db-dumps/{name}",
                          "/sys",
                          "/sys/",
                          "GET /items/{id}",
                          "POST /items/{id}",
                          "DELETE /items/{id}",
                          "GET /only-get",
                          "/files/{path...}",
                          "/exact/{$}",
                          "/exact/more"}) {
      ASSERT_TRUE(router.Handle(p, Named(p))) << p;
    }
  }
  Router router;
};

TEST_F(RouterTable, Dispatch) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;  // handler answer, or Location for redirects, or Allow for 405
  };
  const Case cases[] = {
      // The catch-all takes whatever nothing else takes.
      {"GET", "/", 200, "/"},
      {"GET", "/unknown/deep", 200, "/"},
      {"GET", "/pos/", 200, "/"},
      {"GET", "/ADMIN", 200, "/"},
      {"GET", "/pos", 200, "/pos"},
      // A literal segment wins over a wildcard in the same place.
      {"GET", "/pos/cart/add", 200, "/pos/cart/add"},
      {"GET", "/pos/cart/77", 200, "/pos/cart/{id} id=77"},
      {"GET", "/pos/cart/77/x", 200, "/"},
      {"GET", "/api/products/search", 200, "/api/products/search"},
      {"GET", "/api/products/abc%20d", 200, "/api/products/{id} id=abc d"},
      {"GET", "/api/products/barcode/780123", 200,
       "/api/products/barcode/{barcode} barcode=780123"},
      {"GET", "/shift/report/5", 200, "/shift/report/{id} id=5"},
      {"GET", "/shift/report/5/email", 200, "/shift/report/{id}/email id=5"},
      // Subtrees: the exact path, its own slash, and a longer subtree over a shorter one.
      {"GET", "/admin", 200, "/admin"},
      {"GET", "/admin/", 200, "/admin/"},
      {"GET", "/admin/whatever/deeper", 200, "/admin/"},
      {"GET", "/admin/tools/db-dumps/a.json", 200, "/admin/tools/db-dumps/{name} name=a.json"},
      {"GET", "/admin/tools/db-dumps/", 200, "/admin/"},
      {"GET", "/static/css/app.css", 200, "/static/"},
      {"GET", "/sys", 200, "/sys"},
      {"GET", "/files/a/b/c", 200, "/files/{path...} path=a/b/c"},
      {"GET", "/files/", 200, "/files/{path...} path="},
      {"GET", "/exact/", 200, "/exact/{$}"},
      {"GET", "/exact/x", 200, "/"},
      {"GET", "/exact/more", 200, "/exact/more"},
      {"GET", "/exact", 301, "/exact/"},
      // A subtree named without its slash.
      {"GET", "/static", 301, "/static/"},
      {"GET", "/tema?v=2", 301, "/tema/?v=2"},
      {"GET", "/files", 301, "/files/"},
      // Unclean paths go to their cleaned form before any matching.
      {"GET", "//admin", 301, "/admin"},
      {"GET", "/pos/./cart/add", 301, "/pos/cart/add"},
      {"GET", "/pos/../admin", 301, "/admin"},
      {"GET", "/admin//tools/db-dumps/x", 301, "/admin/tools/db-dumps/x"},
      {"GET", "/static/../../etc/passwd", 301, "/etc/passwd"},
      {"GET", "/..", 301, "/"},
      {"GET", "/a/b/..?q=1", 301, "/a?q=1"},
      {"GET", "/sys/.", 301, "/sys"},
      {"GET", "/a%20b/../c%20d", 301, "/c%20d"},
      // Methods in patterns; GET also answers HEAD; 405 lists what is allowed.
      {"GET", "/items/1", 200, "GET /items/{id} id=1"},
      {"HEAD", "/items/1", 200, "GET /items/{id} id=1"},
      {"POST", "/items/1", 200, "POST /items/{id} id=1"},
      {"DELETE", "/items/1", 200, "DELETE /items/{id} id=1"},
      // With the catch-all present, a method no pattern lists goes to "/".
      {"PUT", "/items/1", 200, "/"},
      // A pattern without a method takes every method.
      {"PATCH", "/pos/cart/add", 200, "/pos/cart/add"},
  };
  for (const auto& c : cases) {
    Response w = router.Serve(NewRequest(c.method, c.target));
    SCOPED_TRACE(c.method + " " + c.target);
    EXPECT_EQ(w.status, c.status);
    if (c.status == 301) {
      EXPECT_EQ(w.Header("Location"), c.body);
    } else if (c.status == 405) {
      EXPECT_EQ(w.Header("Allow"), c.body);
      EXPECT_EQ(w.body, "Metodo no permitido\n");
    } else {
      EXPECT_EQ(w.body, c.body);
    }
  }
}

// 405 lists what the path takes and says it in the text its routes were registered with:
// "Metodo no permitido" unless the registration names another.
TEST(Router, MethodNotAllowedListsTheMethodsInTheRoutesText) {
  Router r;
  for (const char* p :
       {"GET /items/{id}", "POST /items/{id}", "DELETE /items/{id}", "GET /only-get"}) {
    ASSERT_TRUE(r.Handle(p, Named(p)));
  }
  ASSERT_TRUE(r.Handle("POST /tree/", Named("tree"), "Metodo no permitido"));
  // The first registration on a path gives the text, also for the methods added after it.
  ASSERT_TRUE(r.HandleAll({{"GET /form", Named("form")}, {"POST /form", Named("save")}},
                          "solo formulario"));
  ASSERT_TRUE(r.Handle("PUT /form", Named("put"), "otro texto"));
  struct Case {
    std::string request, allow, text;
  };
  const Case cases[] = {
      {"PUT /items/1", "DELETE, GET, HEAD, POST", "Metodo no permitido\n"},
      {"POST /only-get", "GET, HEAD", "Metodo no permitido\n"},
      {"GET /tree/x", "POST", "Metodo no permitido\n"},
      // Counted also through the slash the router would add.
      {"GET /tree", "POST", "Metodo no permitido\n"},
      {"DELETE /form", "GET, HEAD, POST, PUT", "solo formulario\n"},
  };
  for (const auto& c : cases) {
    size_t sp = c.request.find(' ');
    Response w = r.Serve(NewRequest(c.request.substr(0, sp), c.request.substr(sp + 1)));
    EXPECT_EQ(w.status, 405) << c.request;
    EXPECT_EQ(w.Header("Allow"), c.allow) << c.request;
    EXPECT_EQ(w.body, c.text) << c.request;
    EXPECT_EQ(r.Find(c.request.substr(0, sp), c.request.substr(sp + 1)).refusal,
              c.text.substr(0, c.text.size() - 1))
        << c.request;
  }
  // A route found carries its text too, for a catch-all that refuses on its behalf.
  EXPECT_EQ(r.Find("POST", "/tree/x").refusal, "Metodo no permitido");
  EXPECT_EQ(r.Find("GET", "/items/1").refusal, "Metodo no permitido");
  EXPECT_EQ(r.Serve(NewRequest("GET", "/elsewhere")).status, 404);
}

TEST(Router, NotFoundWithoutCatchAll) {
  Router r;
  ASSERT_TRUE(r.Handle("/pos", Named("pos")));
  Response w = r.Serve(NewRequest("GET", "/nada"));
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "Página no encontrada\n");
}

TEST(Router, RegistrationRefusesBadAndConflictingPatterns) {
  Router r;
  ASSERT_TRUE(r.Handle("/pos/cart/{id}", Named("a")));
  ASSERT_TRUE(r.Handle("/a/{x}", Named("b")));
  ASSERT_TRUE(r.Handle("/m/b", Named("c")));
  struct Case {
    std::string pattern, message;
  };
  const Case cases[] = {
      {"/pos/cart/{id}", "pattern \"/pos/cart/{id}\" conflicts with pattern \"/pos/cart/{id}\""},
      {"/pos/cart/{other}",
       "pattern \"/pos/cart/{other}\" conflicts with pattern \"/pos/cart/{id}\""},
      // Neither is more specific: each matches a path the other does not.
      {"/{y}/b", "pattern \"/{y}/b\" conflicts with pattern \"/a/{x}\""},
      {"GET /m/{x}", "pattern \"GET /m/{x}\" conflicts with pattern \"/m/b\""},
      {"pos", "pattern \"pos\" must start with \"/\""},
      {"/a/{b", "bad wildcard segment in pattern \"/a/{b\""},
      {"/a/x{b}", "bad wildcard segment in pattern \"/a/x{b}\""},
      {"/q/{x}/{x}", "duplicate wildcard name \"x\" in pattern \"/q/{x}/{x}\""},
      {"/q//b", "pattern \"/q//b\" has an unclean path"},
      {"/q/../b", "pattern \"/q/../b\" has an unclean path"},
      {"/q/{x...}/b", "{...} wildcard not at the end in \"/q/{x...}/b\""},
      {"/q/{1x}", "bad wildcard name \"1x\" in pattern \"/q/{1x}\""},
  };
  for (const auto& c : cases) {
    auto st = r.Handle(c.pattern, Named("z"));
    ASSERT_FALSE(st) << c.pattern;
    EXPECT_EQ(st.error().Message(), c.message);
  }
  // Patterns that are ordered by specificity coexist.
  EXPECT_TRUE(r.Handle("/pos/cart/add", Named("d")));
  EXPECT_TRUE(r.Handle("GET /a/{x}", Named("e")));
  EXPECT_TRUE(r.Handle("/a/", Named("f")));
}

TEST(CleanPath, Forms) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"},          {"/", "/"},          {"//", "/"},          {"/a/b", "/a/b"},
      {"/a/b/", "/a/b/"}, {"/a//b", "/a/b"},   {"/a/./b", "/a/b"},   {"/a/../b", "/b"},
      {"/../a", "/a"},    {"/a/..", "/"},      {"/a/b/..", "/a"},    {"/a/.", "/a"},
      {"a/b", "/a/b"},    {"/a/b/../", "/a/"}, {"/.../a", "/.../a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

}  // namespace
}  // namespace pos::server
