// The HTTP front as a client on the wire sees it: Host refusals, OPTIONS and HEAD, the bounds on
// heads and bodies, the deadlines for slow and idle connections, uploads to disk, compression.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "server/host_check.h"
#include "server/server.h"
#include "server/static_files.h"
#include "server/wire.h"

namespace pos::server {
namespace {

using namespace std::chrono_literals;
using testing::BodyOf;
using testing::Conn;
using testing::Running;

std::string StatusOf(const std::string& answer) {
  return answer.size() >= 12 ? answer.substr(9, 3) : "";
}

std::string HeaderOf(const std::string& answer, const std::string& name) {
  std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  std::string lower = head, key = "\r\n" + name + ":";
  for (auto* s : {&lower, &key}) {
    for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  size_t p = lower.find(key);
  if (p == std::string::npos) return "";
  size_t start = p + key.size();
  size_t end = head.find("\r\n", start);
  std::string v = head.substr(start, end - start);
  while (!v.empty() && v.front() == ' ') v.erase(0, 1);
  return v;
}

// A router with a page, a POST-only action and a method-less route, each counting its runs.
struct Routes {
  std::shared_ptr<Router> router = std::make_shared<Router>();
  std::atomic<int> page{0}, pay{0}, any{0};
  std::string any_method;
  std::mutex mu;

  Routes() {
    EXPECT_TRUE(router->Handle("GET /page", [this](const Request&, Response& w) {
      page++;
      w.Set("Content-Type", "text/html; charset=utf-8");
      w.body = "<p>" + std::string(3000, 'x') + "</p>";
    }));
    EXPECT_TRUE(router->Handle("POST /pay", [this](const Request&, Response& w) {
      pay++;
      w.body = "paid";
    }));
    EXPECT_TRUE(router->Handle("/any", [this](const Request& r, Response& w) {
      any++;
      std::lock_guard lock(mu);
      any_method = r.method;
      w.body = "any " + std::to_string(r.body.size());
    }));
  }
  Entry AsEntry() {
    auto r = router;
    return [r](Request& req, Response& w) { r->Serve(req, w); };
  }
};

std::string Send(int port, const std::string& request) {
  return testing::Exchange(port, request);
}

TEST(Front, HostsOtherThanTheTillsAreRefusedBeforeAnyHandler) {
  Routes routes;
  ServerOptions options;
  options.check_host = true;
  Running s(routes.AsEntry(), options);
  MachineIdentity me = CurrentMachine();
  std::string port = std::to_string(s.port);
  std::vector<std::string> allowed = {
      "127.0.0.1:" + port,       "localhost:" + port, "[::1]:" + port, "localhost", me.name,
      me.name + ".local:" + port};
  for (const auto& a : me.addresses) {
    allowed.push_back((a.find(':') != std::string::npos ? "[" + a + "]" : a) + ":" + port);
  }
  for (const auto& host : allowed) {
    std::string answer =
        Send(s.port, "GET /page HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(answer), "200") << host;
  }
  int before = routes.pay.load();
  for (const std::string& host : std::vector<std::string>{
           "evil.example", "evil.example:" + port, "0.0.0.0:" + port, me.name + ".evil.example"}) {
    std::string answer = Send(s.port, "POST /pay HTTP/1.1\r\nHost: " + host +
                                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(answer), "421") << host << "\n" << answer;
  }
  EXPECT_EQ(routes.pay.load(), before);
}

TEST(Front, OptionsIsAnsweredByTheServerAndHeadIsGetWithoutABody) {
  Routes routes;
  Running s(routes.AsEntry());
  for (const char* path : {"/pay", "/page", "/any", "/nowhere"}) {
    std::string answer = Send(s.port, std::string("OPTIONS ") + path +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: "
                                          "http://evil.example\r\nAccess-Control-Request-Method: "
                                          "PUT\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(answer), "204") << path << "\n" << answer;
    EXPECT_NE(HeaderOf(answer, "Allow"), "");
    EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Origin"), "");
    EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Methods"), "");
  }
  EXPECT_EQ(routes.page + routes.pay + routes.any, 0);

  // HEAD of a page: GET's headers and length, no body.
  std::string head =
      Send(s.port, "HEAD /page HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(head), "200") << head;
  EXPECT_EQ(HeaderOf(head, "Content-Length"), "3007");
  EXPECT_EQ(BodyOf(head), "");
  // HEAD never reaches a POST-only handler, nor shows a method-less one anything but GET.
  head = Send(s.port, "HEAD /pay HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(head), "405") << head;
  EXPECT_EQ(HeaderOf(head, "Allow"), "POST");
  EXPECT_EQ(routes.pay, 0);
  head = Send(s.port, "HEAD /any HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(head), "200");
  std::lock_guard lock(routes.mu);
  EXPECT_EQ(routes.any_method, "GET");
}

TEST(Front, BodiesAboveTheLimitAndMalformedLengthsAreRefusedAtOnce) {
  Routes routes;
  Running s(routes.AsEntry());  // the default limit of 1 MiB

  // Refused from the head alone: the client has not sent (and need not send) the body.
  struct Case {
    std::string length_headers, status;
  };
  const Case cases[] = {
      {"Content-Length: " + std::to_string((1 << 20) + 1) + "\r\n", "413"},
      {"Content-Length: 12abc\r\n", "400"},
      {"Content-Length: -1\r\n", "400"},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", "400"},
      {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "400"},
  };
  for (const auto& c : cases) {
    Conn conn(s.port);
    ASSERT_TRUE(conn.Send("POST /any HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.length_headers + "\r\n"));
    ASSERT_TRUE(conn.ReadUntil("\r\n\r\n", 3s)) << c.length_headers;
    EXPECT_EQ(StatusOf(conn.received), c.status) << c.length_headers << conn.received;
  }

  std::string exact(1 << 20, 'a');
  std::string answer =
      Send(s.port, "POST /any HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                       std::to_string(exact.size()) + "\r\nConnection: close\r\n\r\n" + exact);
  EXPECT_EQ(BodyOf(answer), "any 1048576");

  // A chunked body that outgrows the limit is refused without reaching the handler; one that
  // goes on far past it is cut off.
  Conn chunked(s.port);
  ASSERT_TRUE(
      chunked.Send("POST /any HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
  std::string chunk(64 * 1024, 'c');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
  for (int i = 0; i < 20; i++) ASSERT_TRUE(chunked.Send(size_line + chunk + "\r\n"));
  ASSERT_TRUE(chunked.Send("0\r\n\r\n"));
  ASSERT_TRUE(chunked.ReadUntil("\r\n\r\n", 3s));
  EXPECT_EQ(StatusOf(chunked.received), "413");
  Conn endless(s.port);
  ASSERT_TRUE(
      endless.Send("POST /any HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
  bool cut = false;
  for (int i = 0; i < 100 && !cut; i++) cut = !endless.Send(size_line + chunk + "\r\n");
  EXPECT_TRUE(cut || endless.ReadToEnd(3s));
  EXPECT_EQ(routes.any, 1);
}

TEST(Front, OversizedHeadsAreRefused) {
  Routes routes;
  Running s(routes.AsEntry());
  auto request = [](const std::string& headers) {
    return "GET /any HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Connection: close\r\n\r\n";
  };
  std::string hundred;  // with Host and Connection: 100 in all
  for (int i = 0; i < 98; i++) hundred += "X-H" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(StatusOf(Send(s.port, request(hundred))), "200");
  EXPECT_EQ(StatusOf(Send(s.port, request(hundred + "X-Extra: v\r\n"))), "431");
  // The request line keeps the bound of a header line.
  EXPECT_EQ(StatusOf(Send(s.port, "GET /any?q=" + std::string(8 * 1024, 'q') +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")),
            "414");
  EXPECT_EQ(StatusOf(Send(s.port, request("X-Long: " + std::string(8 * 1024, 'a') + "\r\n"))),
            "431");
  std::string big;
  for (int i = 0; i < 9; i++)
    big += "X-B" + std::to_string(i) + ": " + std::string(7800, 'b') + "\r\n";
  EXPECT_EQ(StatusOf(Send(s.port, request(big))), "431");
  // Far beyond what a connection may buffer: refused by the reader itself.
  std::string huge;
  for (int i = 0; i < 60; i++)
    huge += "X-U" + std::to_string(i) + ": " + std::string(7000, 'u') + "\r\n";
  std::string answer = Send(s.port, request(huge));
  EXPECT_TRUE(StatusOf(answer) == "431" || StatusOf(answer) == "413" || answer.empty())
      << answer.substr(0, 100);
  EXPECT_EQ(routes.any, 1);
}

TEST(Front, SlowHeadsAndIdleConnectionsAreClosedAtTheirDeadlines) {
  Routes routes;
  ServerOptions options;
  options.header_read_timeout = 400ms;
  options.idle_timeout = 1s;
  Running s(routes.AsEntry(), options);

  // One header byte at a time, never finishing: closed near the deadline although it never
  // stops sending.
  Conn slow(s.port);
  ASSERT_TRUE(slow.Send("GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  auto start = std::chrono::steady_clock::now();
  bool closed = false;
  while (std::chrono::steady_clock::now() - start < 5s) {
    if (!slow.Send("X") || slow.ReadToEnd(100ms)) {
      closed = true;
      break;
    }
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  // A kept-alive connection that answered and then sits idle is closed after the idle time.
  Conn idle(s.port);
  ASSERT_TRUE(idle.Send("GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(idle.ReadUntil("</p>", 3s));
  EXPECT_TRUE(idle.ReadToEnd(4s));
  // A second request on a kept-alive connection is served as the first.
  Conn twice(s.port);
  ASSERT_TRUE(twice.Send("GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(twice.ReadUntil("</p>", 3s));
  twice.received.clear();
  ASSERT_TRUE(twice.Send("GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(twice.ReadUntil("</p>", 3s));
  EXPECT_EQ(StatusOf(twice.received), "200");
}

TEST(Front, IdleAndSlowConnectionsTakeNoWorker) {
  Routes routes;
  ServerOptions options;
  options.threads = 2;
  Running s(routes.AsEntry(), options);
  std::vector<std::unique_ptr<Conn>> held;
  for (int i = 0; i < 60; i++) {
    held.push_back(std::make_unique<Conn>(s.port));
    ASSERT_TRUE(held.back()->Ok());
    if (i % 2) {
      ASSERT_TRUE(held.back()->Send("GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
  }
  std::string answer = testing::Get(s.port, "/page");
  EXPECT_EQ(StatusOf(answer), "200");
}

// An upload route in a composed server: its body goes to a temporary file, removed after the
// answer; other routes keep the default limit.
class UploadModule : public module::HTTPModule {
 public:
  std::string Name() const override { return "uploads"; }
  Status Register(module::Registry&) override { return Ok(); }
  Status RegisterRoutes(Router& mux, module::Registry&) override {
    if (auto st = mux.HandleUploads(
            "POST /upload",
            [this](const Request& r, Response& w) {
              std::lock_guard lock(mu);
              file = r.body_file;
              struct stat sb {};
              size = ::stat(file.c_str(), &sb) == 0 ? static_cast<size_t>(sb.st_size) : 0;
              std::ifstream in(file, std::ios::binary);
              std::string first(4, '\0');
              in.read(first.data(), 4);
              w.body = "stored " + std::to_string(size) + " " + first + " " +
                       std::to_string(r.body.size());
            },
            4u << 20);
        !st) {
      return st;
    }
    return mux.Handle("POST /small", [](const Request& r, Response& w) {
      w.body = "small " + std::to_string(r.body.size());
    });
  }
  std::mutex mu;
  std::string file;
  size_t size = 0;
};

class OpenSessions : public module::Module {
 public:
  std::string Name() const override { return "app-auth"; }
  Status Register(module::Registry& r) override {
    struct None : SessionSource {
      Result<Session> SessionFromRequest(const Request&) const override {
        return Fail("no session");
      }
    };
    return module::ProvideAs<SessionSource>(&r, std::make_shared<None>());
  }
};

TEST(Front, AnUploadRouteTakesLargeBodiesThroughATemporaryFile) {
  UploadModule uploads;
  OpenSessions auth;
  module::Module* apps[] = {&auth};
  module::HTTPModule* https[] = {&uploads};
  auto created = Server::New(std::make_shared<module::Registry>(), apps, https);
  ASSERT_TRUE(created) << created.error().Message();
  Running s(std::move(*created));

  std::string body = "DUMP" + std::string((2u << 20) - 4, 'd');
  auto post = [&](const std::string& path, const std::string& b) {
    return Send(s.port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                            std::to_string(b.size()) + "\r\nConnection: close\r\n\r\n" + b);
  };
  std::string answer = post("/upload", body);
  EXPECT_EQ(BodyOf(answer), "stored 2097152 DUMP 0") << answer.substr(0, 200);
  {
    std::lock_guard lock(uploads.mu);
    ASSERT_FALSE(uploads.file.empty());
    // Removed once the answer is out.
    for (int i = 0; i < 100 && std::filesystem::exists(uploads.file); i++) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(std::filesystem::exists(uploads.file));
  }
  EXPECT_EQ(StatusOf(post("/upload", std::string((4u << 20) + 1, 'd'))), "413");
  EXPECT_EQ(StatusOf(post("/small", body)), "413");
  EXPECT_EQ(BodyOf(post("/small", "abc")), "small 3");
  // The composed server checks Host.
  answer = Send(s.port, "GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(answer), "421");
}

TEST(Front, PagesAreGzippedWhenTheBrowserTakesIt) {
  Routes routes;
  ASSERT_TRUE(routes.router->Handle("GET /tiny",
                                    [](const Request&, Response& w) { w.body = "<p>hola</p>"; }));
  Running s(routes.AsEntry());
  auto get = [&](const std::string& path, const std::string& accept) {
    return Send(s.port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + accept +
                            "Connection: close\r\n\r\n");
  };
  std::string packed = get("/page", "Accept-Encoding: gzip, deflate, br\r\n");
  EXPECT_EQ(HeaderOf(packed, "Content-Encoding"), "gzip");
  EXPECT_EQ(HeaderOf(packed, "Vary"), "Accept-Encoding");
  EXPECT_EQ(testing::Gunzip(BodyOf(packed)), "<p>" + std::string(3000, 'x') + "</p>");
  std::string plain = get("/page", "");
  EXPECT_EQ(HeaderOf(plain, "Content-Encoding"), "");
  EXPECT_EQ(BodyOf(plain).size(), 3007u);
  EXPECT_EQ(HeaderOf(get("/page", "Accept-Encoding: br\r\n"), "Content-Encoding"), "");
  EXPECT_EQ(BodyOf(get("/tiny", "Accept-Encoding: gzip\r\n")), "<p>hola</p>");
}

// A 304 may carry only the full answer's length; one whose length nobody knows carries none.
TEST(Front, NotModifiedCarriesNoLengthButTheFullAnswers) {
  auto dir = std::filesystem::temp_directory_path() / ("front-304-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string script(5000, 'a');
  std::ofstream(dir / "app.js") << script;
  Routes routes;
  ASSERT_TRUE(routes.router->Handle("GET /static/", FileServer(dir.string(), "/static/")));
  ASSERT_TRUE(
      routes.router->Handle("GET /bare304", [](const Request&, Response& w) { w.status = 304; }));
  ServerOptions options;  // files answered on the thread that read the request, as the till does
  options.answer_inline = StaticFolderRequest;
  Running s(routes.AsEntry(), options);
  for (const std::string accept : {"", "Accept-Encoding: gzip\r\n"}) {
    std::string full = testing::Get(s.port, "/static/app.js", accept);
    ASSERT_EQ(StatusOf(full), "200") << full;
    std::string tag = HeaderOf(full, "ETag");
    std::string again =
        testing::Get(s.port, "/static/app.js", accept + "If-None-Match: " + tag + "\r\n");
    EXPECT_EQ(StatusOf(again), "304") << again;
    EXPECT_EQ(HeaderOf(again, "Content-Length"), HeaderOf(full, "Content-Length")) << again;
    EXPECT_EQ(HeaderOf(again, "ETag"), tag);
    EXPECT_EQ(BodyOf(again), "");
  }
  // Kept alive after a 304: the next request on the connection is answered.
  Conn kept(s.port);
  std::string tag = HeaderOf(testing::Get(s.port, "/static/app.js"), "ETag");
  ASSERT_TRUE(kept.Send("GET /static/app.js HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: " + tag +
                        "\r\n\r\nGET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_TRUE(kept.ReadUntil("</p>", 5s)) << kept.received;
  std::string bare = testing::Get(s.port, "/bare304");
  EXPECT_EQ(StatusOf(bare), "304") << bare;
  EXPECT_EQ(HeaderOf(bare, "Content-Length"), "") << bare;
  std::filesystem::remove_all(dir);
}

// A request line the server cannot read gets a 400 before the connection closes.
TEST(Front, MalformedRequestLinesAreAnswered400) {
  Routes routes;
  Running s(routes.AsEntry());
  for (const char* line : {"GET /page HTTP/1.1 extra", "GET /page", "GET  HTTP/1.1"}) {
    std::string answer = Send(s.port, std::string(line) + "\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(StatusOf(answer), "400") << line << "\n" << answer;
  }
  EXPECT_EQ(routes.page, 0);
}

}  // namespace
}  // namespace pos::server
