/*
 * Checks how a folder on disk becomes answers: which files are served, with which type, tag,
 * encoding, range and caching headers, and which requests get a 404. The StaticFiles fixture
 * builds a new folder for each test and a handler over it, and most tests call that handler
 * directly with a Request and read the Response, without a socket or a router. Several build a
 * second handler with FileServer's last argument set to true and expect content-based answers from
 * it too. Files are rewritten in mid-test to see that tags and versioned URLs follow the content.
 */
#include "server/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "server/asset_versions.h"
#include "server/router.h"
#include "server/wire.h"

namespace pos::server {
namespace {

namespace fs = std::filesystem;

class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folders, and
    // removing the folder first clears what an earlier run with the same id may have left.
    root = fs::temp_directory_path() / ("static-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "web/static/sub");
    fs::create_directories(root / "web/static/dir");
    Write(root / "web/static/app.css", "body{}");
    Write(root / "web/static/sub/x.js", "let a=1;");
    Write(root / "secret.txt", "secreto");
    // Three kinds of link: leak points to a file outside the served folder, alias.css to one
    // inside it, and up to the whole parent tree, so that up/secret.txt names a real file outside.
    fs::create_symlink(root / "secret.txt", root / "web/static/leak");
    fs::create_symlink(root / "web/static/app.css", root / "web/static/alias.css");
    fs::create_directory_symlink(root, root / "web/static/up");
    handler = FileServer((root / "web/static").string(), "/static/");
  }
  // remove_all deletes links themselves and does not follow them, so the link back to root causes
  // no loop.
  void TearDown() override { fs::remove_all(root); }
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the next request reads it. Writing to an existing name replaces its content.
  static void Write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }

  fs::path root;
  Handler handler;
};

// The handler is called without a router in front, so paths with dots reach it uncleaned and it
// has to refuse them by itself.
TEST_F(StaticFiles, ServesFilesOnlyAndNeverLeavesTheFolder) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  // Refusals look just like a file that is not there, so the answer does not tell whether
  // something exists outside. HEAD fills the body as GET does at this level. In app.css%00.png the
  // decoded zero byte must not shorten the name to app.css, which exists.
  const Case cases[] = {
      {"GET", "/static/app.css", 200, "body{}"},
      {"GET", "/static/sub/x.js", 200, "let a=1;"},
      {"HEAD", "/static/app.css", 200, "body{}"},
      // A link that stays inside the folder is fine.
      {"GET", "/static/alias.css", 200, "body{}"},
      // No listings.
      {"GET", "/static/", 404, "Página no encontrada\n"},
      {"GET", "/static/dir", 404, "Página no encontrada\n"},
      {"GET", "/static/dir/", 404, "Página no encontrada\n"},
      {"GET", "/static/missing.css", 404, "Página no encontrada\n"},
      // Ways out of the folder.
      {"GET", "/static/../secret.txt", 404, "Página no encontrada\n"},
      {"GET", "/static/%2e%2e/secret.txt", 404, "Página no encontrada\n"},
      {"GET", "/static/sub/..%2F..%2Fsecret.txt", 404, "Página no encontrada\n"},
      {"GET", "/static/leak", 404, "Página no encontrada\n"},
      {"GET", "/static/up/secret.txt", 404, "Página no encontrada\n"},
      {"GET", "/static/sub\\..\\..\\secret.txt", 404, "Página no encontrada\n"},
      {"GET", "/static/app.css%00.png", 404, "Página no encontrada\n"},
      {"POST", "/static/app.css", 405, "Metodo no permitido\n"},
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
  // Sends back the exact date the server gave, so an equal time has to count as not modified.
  again.headers.emplace("If-Modified-Since", modified);
  Response w2;
  handler(again, w2);
  EXPECT_EQ(w2.status, 304);
  EXPECT_EQ(w2.body, "");

  Response js;
  handler(NewRequest("GET", "/static/sub/x.js"), js);
  EXPECT_EQ(js.Header("Content-Type"), "text/javascript; charset=utf-8");
}

// A script as browsers fetch it: gzip made once and served to those who take it, both forms
// tagged; a tag the browser holds answers 304 with the length of the answer it stands for.
TEST_F(StaticFiles, HeldFilesAreTaggedAndGzippedOnce) {
  std::string script;
  // The lines add up to 10690 bytes of nearly the same text, large enough to be worth compressing
  // and repetitive enough to shrink well below a quarter.
  for (int i = 0; i < 400; i++) script += "function f" + std::to_string(i) + "(){return 1;}\n";
  Write(root / "web/static/big.js", script);
  // Built after big.js was written, while the fixture's handler was built before it existed. The
  // loop below expects the same answers from both.
  Handler preloaded = FileServer((root / "web/static").string(), "/static/", true);
  // An empty accept or header leaves that header out of the request altogether, which is not the
  // same as sending it empty.
  auto get = [&](Handler& h, const std::string& accept, const std::string& header = "",
                 const std::string& value = "") {
    Request r = NewRequest("GET", "/static/big.js");
    if (!accept.empty()) r.headers.emplace("Accept-Encoding", accept);
    if (!header.empty()) r.headers.emplace(header, value);
    Response w;
    h(r, w);
    return w;
  };
  for (Handler* h : {&handler, &preloaded}) {
    Response plain = get(*h, "");
    Response packed = get(*h, "gzip, deflate, br");
    EXPECT_EQ(plain.body, script);
    EXPECT_EQ(plain.Header("Content-Encoding"), "");
    EXPECT_EQ(packed.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(testing::Gunzip(packed.body), script);
    EXPECT_LT(packed.body.size(), script.size() / 4);
    EXPECT_EQ(packed.Header("Vary"), "Accept-Encoding");
    // The plain answer carries Vary too: otherwise a cache that stored it first could hand it to
    // every client, whatever encodings they take.
    EXPECT_EQ(plain.Header("Vary"), "Accept-Encoding");
    std::string tag = plain.Header("ETag"), packed_tag = packed.Header("ETag");
    // Sixteen characters between two quotes.
    ASSERT_EQ(tag.size(), 18u) << tag;
    EXPECT_EQ(tag.front(), '"');
    // The two forms are different bytes, so each needs a tag of its own.
    EXPECT_NE(tag, packed_tag);
    // The same bytes each time: compressed once, not per request.
    EXPECT_EQ(get(*h, "gzip").body, packed.body);

    struct Case {
      std::string accept, if_none_match;
      int status;
      size_t length;  // Content-Length of a 304: the full answer's
    };
    // In the third case the list holds an unknown tag and the plain tag marked weak. The
    // comparison ignores W/, and the plain tag matches although the client takes gzip, so the 304
    // stands for the packed form with its length and tag. A star matches whatever is there. The
    // last case matches nothing and gets the full answer, so its length is not checked.
    const Case cases[] = {
        {"", tag, 304, script.size()},
        {"gzip", packed_tag, 304, packed.body.size()},
        {"gzip", "\"other\", W/" + tag, 304, packed.body.size()},
        {"", "*", 304, script.size()},
        {"gzip", "\"0000000000000000\"", 200, 0},
    };
    for (const auto& c : cases) {
      Response w = get(*h, c.accept, "If-None-Match", c.if_none_match);
      EXPECT_EQ(w.status, c.status) << c.if_none_match;
      if (c.status == 304) {
        EXPECT_EQ(w.body, "");
        EXPECT_EQ(w.Header("Content-Length"), std::to_string(c.length)) << c.if_none_match;
        EXPECT_EQ(w.Header("ETag"), c.accept.empty() ? tag : packed_tag);
      }
    }
    // A tag names content: when the file changes, the old tag no longer matches.
    Write(root / "web/static/big.js", script + "// v2\n");
    // The handler was not rebuilt, so the change has to be noticed when the request comes in.
    Response changed = get(*h, "", "If-None-Match", tag);
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, script + "// v2\n");
    EXPECT_NE(changed.Header("ETag"), tag);
    // Puts the first content back, because the next handler in the loop is compared with script
    // again.
    Write(root / "web/static/big.js", script);
  }
  // Small files go out as they are.
  Request css = NewRequest("GET", "/static/app.css");
  css.headers.emplace("Accept-Encoding", "gzip");
  Response w;
  handler(css, w);
  // The gzip header and trailer alone take 18 bytes, so packing these six would only make them
  // longer.
  EXPECT_EQ(w.body, "body{}");
  EXPECT_EQ(w.Header("Content-Encoding"), "");
}

// A span counts bytes of the file itself: a range of a file held with its gzip form is cut
// from the plain form, under the plain form's tag; a later If-Modified-Since is a 304 too.
TEST_F(StaticFiles, RangesAreCutFromTheUncompressedFile) {
  std::string script;
  for (int i = 0; i < 400; i++) script += "function g" + std::to_string(i) + "(){return 2;}\n";
  Write(root / "web/static/big.js", script);
  Handler preloaded = FileServer((root / "web/static").string(), "/static/", true);
  auto get = [&](std::vector<std::pair<std::string, std::string>> headers) {
    Request r = NewRequest("GET", "/static/big.js");
    // Every request here takes gzip, so a plain answer comes from the range and not from the
    // client's wishes.
    r.headers.emplace("Accept-Encoding", "gzip");
    for (auto& [k, v] : headers) r.headers.emplace(k, v);
    Response w;
    preloaded(r, w);
    return w;
  };
  Response whole = get({});
  ASSERT_EQ(whole.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(whole.Header("Accept-Ranges"), "bytes");
  const std::string packed_tag = whole.Header("ETag");
  const std::string size = std::to_string(script.size());

  // Both ends of a range are included, so 0-9 is ten bytes.
  Response part = get({{"Range", "bytes=0-9"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, script.substr(0, 10));
  EXPECT_EQ(part.Header("Content-Encoding"), "");
  EXPECT_EQ(part.Header("Content-Range"), "bytes 0-9/" + size);
  EXPECT_EQ(part.Header("Content-Type"), "text/javascript; charset=utf-8");
  const std::string plain_tag = part.Header("ETag");
  EXPECT_NE(plain_tag, packed_tag);
  // A range without a start counts from the end: the last three bytes.
  EXPECT_EQ(get({{"Range", "bytes=-3"}}).body, script.substr(script.size() - 3));
  // If-Range asks for the part only while the tag still names the current content. The plain tag
  // does, so the five bytes 5 to 9 come back.
  EXPECT_EQ(get({{"Range", "bytes=5-9"}, {"If-Range", plain_tag}}).body, script.substr(5, 5));
  // A range asked of the gzip form's version gets the whole answer again.
  Response other = get({{"Range", "bytes=5-9"}, {"If-Range", packed_tag}});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, whole.body);

  // Positions start at 0, so the size itself is one past the last byte and nothing is left to
  // send. The 416 gives the real size after a star, so that the client can ask again.
  Response outside = get({{"Range", "bytes=" + size + "-"}});
  EXPECT_EQ(outside.status, 416);
  EXPECT_EQ(outside.Header("Content-Range"), "bytes */" + size);
  EXPECT_EQ(outside.Header("Content-Encoding"), "");

  Response later = get({{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}});
  EXPECT_EQ(later.status, 304);
  // The length is that of the gzip form, the one this client would have been sent in full.
  EXPECT_EQ(later.Header("Content-Length"), std::to_string(whole.body.size()));
  EXPECT_EQ(get({{"If-Modified-Since", "Mon, 01 Jan 1990 00:00:00 GMT"}}).status, 200);
}

// A file too large to hold goes out from disk, whole or in part, and is never read into the
// answer; its tag holds while the file does not change.
TEST_F(StaticFiles, LargeFilesAreSentFromDisk) {
  // 9 MiB, or 9437184 bytes, which is more than the handler keeps in memory.
  std::string data(9u << 20, 'x');
  // Marks the start of each 4096-byte block with a letter running from a to z and round again, so
  // blocks that were swapped, lost or repeated would show in the comparison.
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>('a' + (i / 4096) % 26);
  Write(root / "web/static/grande.bin", data);
  auto get = [&](const std::string& header = "", const std::string& value = "") {
    Request r = NewRequest("GET", "/static/grande.bin");
    if (!header.empty()) r.headers.emplace(header, value);
    Response w;
    handler(r, w);
    return w;
  };
  Response whole = get();
  EXPECT_EQ(whole.status, 200);
  // The body stays empty and the answer carries a file to send instead; CollectStream reads that
  // out to compare it.
  EXPECT_EQ(whole.body, "");
  ASSERT_TRUE(whole.File());
  EXPECT_EQ(whole.File()->Length(), data.size());
  EXPECT_EQ(CollectStream(whole), data);

  // 8192 is the start of the third block, so the eight bytes are a c followed by seven x.
  Response part = get("Range", "bytes=8192-8199");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.Header("Content-Range"), "bytes 8192-8199/" + std::to_string(data.size()));
  EXPECT_EQ(CollectStream(part), data.substr(8192, 8));

  const std::string tag = whole.Header("ETag");
  ASSERT_EQ(tag.size(), 18u) << tag;
  EXPECT_EQ(get().Header("ETag"), tag);
  Response cached = get("If-None-Match", tag);
  EXPECT_EQ(cached.status, 304);
  // A 304 must not carry the file along, though it still states the full length.
  EXPECT_FALSE(cached.File());
  EXPECT_EQ(cached.Header("Content-Length"), std::to_string(data.size()));
  Write(root / "web/static/grande.bin", data + "y");
  EXPECT_EQ(get("If-None-Match", tag).status, 200);
}

TEST(StaticNames, VersionedNamesAreRecognised) {
  struct Case {
    const char* name;
    bool versioned;
  };
  // A dotted number or a run of hex digits that includes decimal digits counts as a version:
  // 1.9.12 and 3f2a9c1d do. A lone number such as 2024 does not, and only the last part of the
  // path is looked at.
  const Case cases[] = {
      {"vendor/htmx-1.9.12.min.js", true},
      {"chart@4.4.1.umd.js", true},
      {"app.3f2a9c1d.css", true},
      {"js/pos-0a1b2c3d4e.js", true},
      {"vendor/htmx.min.js", false},
      {"css/pos.css", false},
      {"js/payment_progress.js", false},
      {"report-2024.css", false},
      {"deadbeefcafe.js", false},  // hex letters only: a word, not a fingerprint
      {"1.2.3/app.js", false},     // a folder's number does not version the file
  };
  for (const auto& c : cases) EXPECT_EQ(VersionedName(c.name), c.versioned) << c.name;
}

TEST_F(StaticFiles, VersionedNamesAreCachedForGood) {
  Write(root / "web/static/lib-2.1.0.js", "let v=2;");
  Response w;
  handler(NewRequest("GET", "/static/lib-2.1.0.js"), w);
  EXPECT_EQ(w.status, 200);
  // 31536000 seconds is 365 days. Such an answer is not asked for again in that time, so a file
  // with a version in its name must get a new name when its content changes.
  EXPECT_EQ(w.Header("Cache-Control"), "public, max-age=31536000, immutable");
  Response plain;
  handler(NewRequest("GET", "/static/app.css"), plain);
  // Without a version in the name the browser gets no such promise and can check again with the
  // date or tag.
  EXPECT_EQ(plain.Header("Cache-Control"), "");
}

// Pages name a held file by its content's version: that URL is kept by browsers for good, and
// once the file changes the pages name the new content while older URLs still answer.
TEST_F(StaticFiles, ContentVersionedURLsAreCachedForGood) {
  Handler preloaded = FileServer((root / "web/static").string(), "/static/", true);
  auto get = [&](const std::string& target) {
    Response w;
    preloaded(NewRequest("GET", target), w);
    return w;
  };
  const std::string first = VersionedAssetURL("/static/sub/x.js");
  ASSERT_TRUE(first.starts_with("/static/sub/x.js?v=")) << first;
  Response plain = get("/static/sub/x.js");
  // Character 0 of the tag is its quote, so the sixteen after it are the version. The URL and the
  // ETag therefore name the same content.
  EXPECT_EQ(first, "/static/sub/x.js?v=" + plain.Header("ETag").substr(1, 16));

  struct Case {
    std::string target;
    std::string cache_control;
  };
  // The version decides only how long the answer may be kept. A wrong or empty one still gets the
  // current file, just without the long lifetime.
  const Case cases[] = {
      {first, "public, max-age=31536000, immutable"},
      {"/static/sub/x.js", ""},
      {"/static/sub/x.js?v=0000000000000000", ""},  // a version no longer current
      {"/static/sub/x.js?v=", ""},
  };
  for (const auto& c : cases) {
    Response w = get(c.target);
    EXPECT_EQ(w.status, 200) << c.target;
    EXPECT_EQ(w.body, "let a=1;") << c.target;
    EXPECT_EQ(w.Header("Cache-Control"), c.cache_control) << c.target;
  }
  // There is no content to take a version from, so the URL comes back unchanged.
  EXPECT_EQ(VersionedAssetURL("/static/missing.js"), "/static/missing.js");

  Write(root / "web/static/sub/x.js", "let a=2;");
  Response changed = get(first);
  EXPECT_EQ(changed.body, "let a=2;");
  // If the old URL were still marked immutable, browsers would keep the new content under the old
  // version for a year.
  EXPECT_EQ(changed.Header("Cache-Control"), "") << "the old version names other content";
  // Asked for again after the change, since first is just a string and keeps the old version.
  const std::string second = VersionedAssetURL("/static/sub/x.js");
  EXPECT_NE(second, first);
  EXPECT_EQ(get(second).Header("Cache-Control"), "public, max-age=31536000, immutable");
}

// With a router in front, the escaped slash is decoded and the path /static/../secret.txt is
// cleaned to /secret.txt. The client is redirected there before the file handler is called, so the
// answer is a 301 and not the handler's 404.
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
