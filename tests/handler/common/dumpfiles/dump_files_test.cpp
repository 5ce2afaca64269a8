// The dump-file helpers of the console: name checks, sizes, free names, listings, addresses,
// the database-copy check.
#include "handler/common/dumpfiles/dump_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "handler/common/dumpfiles/dump_source.h"

namespace pos::handler::dumpfiles {
namespace {

namespace fs = std::filesystem;

class DumpFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dumpfiles-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& text, time_t mtime = 0) {
    std::ofstream(dir_ + "/" + name) << text;
    if (mtime) {
      struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
      ASSERT_EQ(utimes((dir_ + "/" + name).c_str(), tv), 0);
    }
  }
  std::string dir_;
};

TEST(DumpPathTest, NamesAreCheckedInOrder) {
  struct Case {
    std::string name;
    std::string want;  // path suffix, or the error
    bool ok;
  };
  const std::vector<Case> cases = {
      {"", "respaldo JSON no indicado", false},
      {"   ", "respaldo JSON no indicado", false},
      {"../x.json", "nombre de respaldo JSON inválido", false},
      {"sub/x.json", "nombre de respaldo JSON inválido", false},
      {"sub\\x.json", "nombre de respaldo JSON inválido", false},
      {"C:x.json", "nombre de respaldo JSON inválido", false},
      {"..", "nombre de respaldo JSON inválido", false},
      {"x.txt", "el respaldo seleccionado no es JSON", false},
      {"x.json.txt", "el respaldo seleccionado no es JSON", false},
      {" x.JSON ", "/bk/x.JSON", true},
      {"respaldo 1.json", "/bk/respaldo 1.json", true},
  };
  for (const auto& c : cases) {
    auto got = DumpPath("/data/bk", c.name, kDatabaseDumpNames);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_TRUE(got->ends_with(c.want)) << *got;
    } else {
      EXPECT_EQ(got.error().Message(), c.want) << c.name;
    }
  }
  auto pull = DumpPath("/data/bk/pull", "a/b.json", kCatalogDumpNames);
  ASSERT_FALSE(pull);
  EXPECT_EQ(pull.error().Message(), "nombre de catalogo Pull invalido");
}

TEST(FormatFileSizeTest, UnitIsChosenBeforeRounding) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {1099511627776, "1.0 TB"},
      {int64_t{5} << 40, "5.0 TB"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(FormatFileSize(bytes), want) << bytes;
}

TEST_F(DumpFolder, FreeNamesCountFromTwoBeforeTheExtension) {
  EXPECT_EQ(NextAvailableDumpPath(dir_, "dump"), dir_ + "/dump");
  Write("dump", "x");
  EXPECT_EQ(NextAvailableDumpPath(dir_, "dump"), dir_ + "/dump-2");
  Write("a.b.json", "x");
  EXPECT_EQ(NextAvailableDumpPath(dir_, "a.b.json"), dir_ + "/a.b-2.json");
  Write("a.b-2.json", "x");
  EXPECT_EQ(NextAvailableDumpPath(dir_, "a.b.json"), dir_ + "/a.b-3.json");
  Write(".json", "x");
  EXPECT_EQ(NextAvailableDumpPath(dir_, ".json"), dir_ + "/-2.json");
  // A dangling link still takes its name: writing there would follow it.
  ASSERT_EQ(symlink("/nonexistent/target", (dir_ + "/link.json").c_str()), 0);
  EXPECT_EQ(NextAvailableDumpPath(dir_, "link.json"), dir_ + "/link-2.json");
}

TEST_F(DumpFolder, ListingIsNewestFirstThenByNameAndSkipsFolders) {
  Write("b.json", "{}", 1700000000);
  Write("a.json", "{}", 1700000000);
  Write("new.JSON", "{}", 1700000100);
  Write("old.json", "{}", 1600000000);
  Write("notes.txt", "x", 1700000200);
  Write("sync-log.jsonl", "x", 1700000200);
  fs::create_directory(dir_ + "/pull.json");
  server::Request r = server::NewRequest("GET", "/admin?section=tools");
  r.headers.erase("Host");
  r.headers.emplace("Host", "caja:8080");
  auto listing = ListDumpFiles(r, dir_, "bk", "/admin/tools/db-dumps/", "leyendo");
  ASSERT_FALSE(listing.error);
  std::vector<std::string> names;
  for (const auto& f : listing.files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"new.JSON", "a.json", "b.json", "old.json"}));
  EXPECT_EQ(listing.files[1].relative_path, "bk/a.json");
  EXPECT_EQ(listing.files[1].url, "http://caja:8080/admin/tools/db-dumps/a.json");
  EXPECT_EQ(listing.files[1].size_label, "2 B");
  EXPECT_EQ(listing.files[1].modified_label.size(), 19u);
  EXPECT_EQ(listing.dir, dir_);
}

TEST_F(DumpFolder, MissingFolderListsNothingWithoutError) {
  server::Request r = server::NewRequest("GET", "/admin");
  auto listing = ListDumpFiles(r, dir_ + "/nope", "bk", "/x/", "leyendo directorio de respaldos");
  EXPECT_TRUE(listing.files.empty());
  EXPECT_FALSE(listing.error);
  EXPECT_EQ(listing.dir, dir_ + "/nope");
  // A file where the folder should be is a real failure.
  Write("file", "x");
  auto broken = ListDumpFiles(r, dir_ + "/file", "bk", "/x/", "leyendo directorio de respaldos");
  ASSERT_TRUE(broken.error);
  EXPECT_TRUE(broken.error->Message().starts_with("leyendo directorio de respaldos: "));
}

TEST(RequestBaseURLTest, ForwardedHeadersCountOnlyFromThisMachine) {
  struct Case {
    std::string peer, proto, fwd_host, host, want;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:5000", "https, http", "tienda.example , otro", "127.0.0.1:8080",
       "https://tienda.example"},
      {"[::1]:5000", "https", "", "caja:8080", "https://caja:8080"},
      {"192.168.1.9:5000", "https", "evil.example", "caja:8080", "http://caja:8080"},
      {"", "", "", "caja:8080", "http://caja:8080"},
      {"127.0.0.1:1", "gopher", "", "caja", "http://caja"},
      {"127.0.0.1:1", "", "a\r\nSet-Cookie: x", "caja", ""},
      {"127.0.0.1:1", "", "", "", ""},
  };
  for (const auto& c : cases) {
    server::Request r = server::NewRequest("GET", "/");
    r.remote_addr = c.peer;
    r.headers.erase("Host");
    if (!c.proto.empty()) r.headers.emplace("X-Forwarded-Proto", c.proto);
    if (!c.fwd_host.empty()) r.headers.emplace("X-Forwarded-Host", c.fwd_host);
    if (!c.host.empty()) r.headers.emplace("Host", c.host);
    EXPECT_EQ(RequestBaseURL(r), c.want) << c.peer << " " << c.fwd_host;
  }
  EXPECT_EQ(FirstForwardedValue(" a , b"), "a");
  EXPECT_EQ(FirstForwardedValue(""), "");
}

TEST(DumpFileURLTest, NameIsOnePathSegment) {
  server::Request r = server::NewRequest("GET", "/");
  r.headers.erase("Host");
  EXPECT_EQ(DumpFileURL(r, "/admin/tools/db-dumps/", "a b?#/.json"),
            "/admin/tools/db-dumps/a%20b%3F%23%2F.json");
}

TEST_F(DumpFolder, DownloadAnswersByWhatTheNameFinds) {
  Write("ok.json", "{\"a\":1}");
  Write("ca\"ta.json", "{}");
  fs::create_directory(dir_ + "/dir.json");
  auto serve = [&](const std::string& name) {
    server::Request r = server::NewRequest("GET", "/admin/tools/db-dumps/x");
    server::Response w;
    ServeDumpFile(r, w, dir_, name, kDatabaseDumpNames, "no se pudo");
    return w;
  };
  auto ok = serve("ok.json");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(server::CollectStream(ok), "{\"a\":1}");
  EXPECT_EQ(ok.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(ok.Header("Content-Disposition"), "attachment; filename=\"ok.json\"");
  EXPECT_EQ(ok.Header("Cache-Control"), "no-store");
  // A span keeps the attachment's headers; a range outside the file is refused as such.
  server::Request part_request = server::NewRequest("GET", "/admin/tools/db-dumps/ok.json");
  part_request.headers.emplace("Range", "bytes=1-3");
  server::Response part;
  ServeDumpFile(part_request, part, dir_, "ok.json", kDatabaseDumpNames, "no se pudo");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(server::CollectStream(part), "\"a\"");
  EXPECT_EQ(part.Header("Content-Range"), "bytes 1-3/7");
  EXPECT_EQ(part.Header("Content-Disposition"), "attachment; filename=\"ok.json\"");
  part_request.headers.find("Range")->second = "bytes=7-";
  server::Response outside;
  ServeDumpFile(part_request, outside, dir_, "ok.json", kDatabaseDumpNames, "no se pudo");
  EXPECT_EQ(outside.status, 416);
  EXPECT_EQ(outside.Header("Content-Range"), "bytes */7");
  EXPECT_EQ(serve("ca\"ta.json").Header("Content-Disposition"),
            "attachment; filename=\"ca\\\"ta.json\"");
  EXPECT_EQ(serve("dir.json").status, 404);
  EXPECT_EQ(serve("missing.json").status, 404);
  auto bad = serve("x.txt");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "el respaldo seleccionado no es JSON\n");
  // A link planted in the folder never serves a file from elsewhere.
  ASSERT_EQ(symlink("/etc/passwd", (dir_ + "/leak.json").c_str()), 0);
  EXPECT_NE(serve("leak.json").status, 200);
}

TEST_F(DumpFolder, ReadInsideRefusesLinksOutOfTheFolder) {
  Write("in.json", "{}");
  ASSERT_EQ(symlink("/etc/passwd", (dir_ + "/out.json").c_str()), 0);
  EXPECT_EQ(ReadInside(dir_, dir_ + "/in.json").value_or(""), "{}");
  auto out = ReadInside(dir_, dir_ + "/out.json");
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().Message().find("fuera de la carpeta"), std::string::npos);
}

TEST_F(DumpFolder, OnlyAFileWithTheDatabaseHeaderIsADatabaseCopy) {
  const std::string header("SQLite format 3\0", 16);
  const std::vector<std::pair<std::string, bool>> cases = {
      {header + std::string(100, '\x01'), true},
      {header, true},
      {header.substr(0, 15), false},             // cut before its final NUL
      {"SQLite format 3 and more text", false},  // no NUL after the words
      {R"({"meta": {"version": "1"}, "tables": {}})", false},
      {"", false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "copia-" + std::to_string(i);
    Write(name, cases[i].first);
    EXPECT_EQ(IsSQLiteFile(dir_ + "/" + name), cases[i].second) << i;
  }
  EXPECT_FALSE(IsSQLiteFile(dir_ + "/no-existe"));
}

}  // namespace
}  // namespace pos::handler::dumpfiles
