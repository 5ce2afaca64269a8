// Byte ranges, conditional requests and HEAD through the real executable, asked the way a
// download tool asks them (curl's --range, -z and -I): a static file, a database dump of the
// tools section and a catalogue dump of the sync section all answer alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

// Wed, 01 Jan 2025 00:00:00 GMT: every served file is stamped with it.
constexpr time_t kStamp = 1735689600;
constexpr char kDayAfter[] = "Thu, 02 Jan 2025 00:00:00 GMT";
constexpr char kDayBefore[] = "Tue, 31 Dec 2024 00:00:00 GMT";

struct Fetched {
  int status = 0;
  std::string head;
  std::string body;
};

class DownloadsProcess : public ConsoleFolder {
 protected:
  // One run of curl against the server; the headers and the body it wrote.
  Fetched Curl(const std::string& path, std::vector<std::string> args) {
    const fs::path out = dir_ / ("curl-" + std::to_string(++runs_));
    fs::create_directories(out);
    std::vector<std::string> all = {"-sS", "-D", (out / "head.txt").string(), "-o",
                                    (out / "body.txt").string()};
    if (!cookie_.empty()) all.insert(all.end(), {"-b", cookie_});
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("http://127.0.0.1:" + std::to_string(port_) + path);
    Process curl = Process::Start(out, all, "/usr/bin/curl", dir_);
    EXPECT_EQ(curl.Wait(60s), 0) << curl.Err();
    Fetched f;
    f.head = ReadFile(out / "head.txt");
    f.body = fs::exists(out / "body.txt") ? ReadFile(out / "body.txt") : "";
    const std::string code = Find(f.head, "^HTTP/1\\.[01] ([0-9]{3})");
    f.status = code.empty() ? 0 : std::stoi(code);
    return f;
  }
  static std::string Header(const Fetched& f, const std::string& name) {
    return Find(f.head, "\r\n" + name + ": ([^\r\n]*)");
  }
  static void Stamp(const fs::path& p) {
    const timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
  }

  std::string cookie_;
  int runs_ = 0;
};

TEST_F(DownloadsProcess, RangesConditionsAndHeadAnswerAlikeOnEveryDownload) {
  // A stylesheet big enough to be held with its gzip form, and two dumps.
  std::string css;
  for (int i = 0; css.size() < 3000; i++) css += ".regla-" + std::to_string(i) + "{margin:0}\n";
  const std::string dump =
      R"({"meta": {"version": "1", "source": "prueba"}, "tables": {"categories": []}})";
  const std::string catalog =
      R"({"meta": {"version": "1", "kind": "catalog"}, "tables": {"products": []}})";
  struct Target {
    std::string path;
    fs::path file;
    std::string content;
  };
  const std::vector<Target> targets = {
      {"/static/rangos.css", dir_ / "web" / "static" / "rangos.css", css},
      {"/admin/tools/db-dumps/respaldo.json", dir_ / "data" / "bk" / "respaldo.json", dump},
      {"/admin/pull/catalog-dumps/catalogo.json", dir_ / "data" / "bk" / "pull" / "catalogo.json",
       catalog},
  };
  for (const auto& t : targets) {
    fs::create_directories(t.file.parent_path());
    WriteFile(t.file, t.content);
    Stamp(t.file);
  }

  Process p = Process::Start(dir_);
  WaitReady(p);
  cookie_ = Login("root", kRootPassword);

  for (const auto& t : targets) {
    SCOPED_TRACE(t.path);
    const std::string size = std::to_string(t.content.size());

    Fetched whole = Curl(t.path, {});
    ASSERT_EQ(whole.status, 200) << whole.head;
    EXPECT_EQ(whole.body, t.content);
    EXPECT_EQ(Header(whole, "Accept-Ranges"), "bytes");
    EXPECT_EQ(Header(whole, "Last-Modified"), "Wed, 01 Jan 2025 00:00:00 GMT");
    const std::string etag = Header(whole, "ETag");
    ASSERT_FALSE(etag.empty()) << whole.head;

    // HEAD: the same headers, no body.
    Fetched head = Curl(t.path, {"-I"});
    EXPECT_EQ(head.status, 200);
    // curl -I writes the headers as its output: no byte of a body follows them.
    EXPECT_EQ(head.body, head.head);
    EXPECT_EQ(Header(head, "Content-Length"), size);
    EXPECT_EQ(Header(head, "ETag"), etag);
    EXPECT_EQ(Header(head, "Accept-Ranges"), "bytes");

    // Single ranges, of the plain file even when the client takes gzip.
    struct RangeCase {
      std::string range;
      size_t first, length;
    };
    const std::vector<RangeCase> ranges = {
        {"0-9", 0, 10},
        {"0-0", 0, 1},
        {"-5", t.content.size() - 5, 5},
        {"20-", 20, t.content.size() - 20},
    };
    for (const auto& rc : ranges) {
      Fetched part = Curl(t.path, {"--range", rc.range, "-H", "Accept-Encoding: gzip"});
      EXPECT_EQ(part.status, 206) << rc.range << "\n" << part.head;
      EXPECT_EQ(part.body, t.content.substr(rc.first, rc.length)) << rc.range;
      EXPECT_EQ(Header(part, "Content-Range"), "bytes " + std::to_string(rc.first) + "-" +
                                                   std::to_string(rc.first + rc.length - 1) + "/" +
                                                   size)
          << rc.range;
      EXPECT_EQ(Header(part, "Content-Length"), std::to_string(rc.length)) << rc.range;
      EXPECT_EQ(Header(part, "Content-Encoding"), "") << rc.range;
    }
    Fetched outside = Curl(t.path, {"--range", size + "-"});
    EXPECT_EQ(outside.status, 416) << outside.head;
    EXPECT_EQ(Header(outside, "Content-Range"), "bytes */" + size);
    // Several ranges get the whole file.
    Fetched several = Curl(t.path, {"--range", "0-1,4-5"});
    EXPECT_EQ(several.status, 200);
    EXPECT_EQ(several.body, t.content);
    // A resumed download: the range only while the file is the version the client holds.
    Fetched resumed = Curl(t.path, {"--range", "0-9", "-H", "If-Range: " + etag});
    EXPECT_EQ(resumed.status, 206);
    EXPECT_EQ(resumed.body, t.content.substr(0, 10));
    Fetched changed = Curl(t.path, {"--range", "0-9", "-H", "If-Range: \"otra-version\""});
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, t.content);

    // -z: If-Modified-Since by date order; "-z -DATE" asks If-Unmodified-Since.
    struct DateCase {
      std::string z;
      int status;
      std::string body;
    };
    const std::vector<DateCase> dates = {
        {"Wed, 01 Jan 2025 00:00:00 GMT", 304, ""},
        {kDayAfter, 304, ""},
        {kDayBefore, 200, t.content},
        {std::string("-") + kDayAfter, 200, t.content},
        {std::string("-") + kDayBefore, 412, ""},
    };
    for (const auto& dc : dates) {
      Fetched got = Curl(t.path, {"-z", dc.z});
      EXPECT_EQ(got.status, dc.status) << dc.z << "\n" << got.head;
      if (dc.status != 412) {
        EXPECT_EQ(got.body, dc.body) << dc.z;
      }
    }
    Fetched cached = Curl(t.path, {"-H", "If-None-Match: " + etag});
    EXPECT_EQ(cached.status, 304);
    EXPECT_EQ(cached.body, "");
  }
}

}  // namespace
}  // namespace pos::process
