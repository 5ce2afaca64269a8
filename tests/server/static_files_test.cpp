#include "server/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "server/router.h"

namespace pos::server {
namespace {

namespace fs = std::filesystem;

class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("static-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "web/static/sub");
    fs::create_directories(root / "web/static/dir");
    Write(root / "web/static/app.css", "body{}");
    Write(root / "web/static/sub/x.js", "let a=1;");
    Write(root / "secret.txt", "secreto");
    fs::create_symlink(root / "secret.txt", root / "web/static/leak");
    fs::create_symlink(root / "web/static/app.css", root / "web/static/alias.css");
    fs::create_directory_symlink(root, root / "web/static/up");
    handler = FileServer((root / "web/static").string(), "/static/");
  }
  void TearDown() override { fs::remove_all(root); }
  static void Write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }

  fs::path root;
  Handler handler;
};

TEST_F(StaticFiles, ServesFilesOnlyAndNeverLeavesTheFolder) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/static/app.css", 200, "body{}"},
      {"GET", "/static/sub/x.js", 200, "let a=1;"},
      {"HEAD", "/static/app.css", 200, "body{}"},
      // A link that stays inside the folder is fine.
      {"GET", "/static/alias.css", 200, "body{}"},
      // No listings.
      {"GET", "/static/", 404, "404 page not found\n"},
      {"GET", "/static/dir", 404, "404 page not found\n"},
      {"GET", "/static/dir/", 404, "404 page not found\n"},
      {"GET", "/static/missing.css", 404, "404 page not found\n"},
      // Ways out of the folder.
      {"GET", "/static/../secret.txt", 404, "404 page not found\n"},
      {"GET", "/static/%2e%2e/secret.txt", 404, "404 page not found\n"},
      {"GET", "/static/sub/..%2F..%2Fsecret.txt", 404, "404 page not found\n"},
      {"GET", "/static/leak", 404, "404 page not found\n"},
      {"GET", "/static/up/secret.txt", 404, "404 page not found\n"},
      {"GET", "/static/sub\\..\\..\\secret.txt", 404, "404 page not found\n"},
      {"GET", "/static/app.css%00.png", 404, "404 page not found\n"},
      {"POST", "/static/app.css", 405, "Method Not Allowed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Request r = NewRequest(c.method, c.target);
    Response w;
    handler(r, w);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.body);
  }
}

TEST_F(StaticFiles, TypesAndConditionalRequests) {
  Response w;
  handler(NewRequest("GET", "/static/app.css"), w);
  EXPECT_EQ(w.Header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(w.Header("X-Content-Type-Options"), "nosniff");
  std::string modified = w.Header("Last-Modified");
  ASSERT_FALSE(modified.empty());

  Request again = NewRequest("GET", "/static/app.css");
  again.headers.emplace("If-Modified-Since", modified);
  Response w2;
  handler(again, w2);
  EXPECT_EQ(w2.status, 304);
  EXPECT_EQ(w2.body, "");

  Response js;
  handler(NewRequest("GET", "/static/sub/x.js"), js);
  EXPECT_EQ(js.Header("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(StaticFiles, EncodedDotsThroughTheRouterAreCleanedAway) {
  Router router;
  ASSERT_TRUE(router.Handle("/static/", handler));
  ASSERT_TRUE(router.Handle("/", [](const Request&, Response& w) { w.body = "home"; }));
  Response w = router.Serve(NewRequest("GET", "/static/..%2Fsecret.txt"));
  EXPECT_EQ(w.status, 301);
  EXPECT_EQ(w.Header("Location"), "/secret.txt");
}

}  // namespace
}  // namespace pos::server
