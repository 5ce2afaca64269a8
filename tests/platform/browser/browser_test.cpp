// Waiting for the server and starting a browser, with a local HTTP server and stand-in
// browser programs on PATH.
#include "platform/browser/browser.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/refusing_port.h"

namespace pos::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers 500 to the first `failures` requests, then 404.
class FlakyServer {
 public:
  explicit FlakyServer(int failures) : failures_(failures) {
    http_.Get("/.*", [this](const httplib::Request&, httplib::Response& res) {
      // fetch_add returns the count before this request. With three failures, requests see 0, 1
      // and 2 and get 500; the fourth sees 3 and gets 404. The counter is atomic because the
      // handler runs on the server's threads while the test reads it.
      res.status = hits_.fetch_add(1) < failures_ ? 500 : 404;
    });
    // Binding happens before the thread starts, so the port is known and URL() is valid as soon as
    // the constructor returns.
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
  }
  ~FlakyServer() {
    // Stopping comes first: the thread sits in listen_after_bind() and the join would not return
    // otherwise.
    http_.stop();
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int Hits() const { return hits_.load(); }

 private:
  httplib::Server http_;
  int failures_;
  std::atomic<int> hits_{0};
  int port_ = 0;
  std::thread thread_;
};

TEST(WaitForServerReady, ReadyOnlyBelow500) {
  FlakyServer server(3);
  auto st = WaitForServerReady(CancelToken::Never(), server.URL(), 10s);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(server.Hits(), 4);  // three 500s, then the 404 that counts as ready
}

TEST(WaitForServerReady, GivesUpAfterTheLimitOrOnCancel) {
  // So many failures that no good answer can come within the limit.
  FlakyServer server(1000000);
  auto begin = std::chrono::steady_clock::now();
  auto st = WaitForServerReady(CancelToken::Never(), server.URL(), 1s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "timeout esperando respuesta HTTP");
  // Allows for a slow machine, but still catches a wait that ignores its one-second limit.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);

  CancelToken cancel;
  // Cancels after 300 ms while the wait below allows 30 s, so the different error text shows that
  // the cancel ended it and not the limit.
  std::thread later([&] {
    std::this_thread::sleep_for(300ms);
    cancel.Cancel();
  });
  const fakes::RefusingPort refusing;  // a port nothing listens on, held
  st = WaitForServerReady(cancel, refusing.BaseURL() + "/", 30s);
  // Joined before the assertion, which may return early; destroying a thread that is still
  // joinable ends the process.
  later.join();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "context canceled");

  EXPECT_FALSE(WaitForServerReady(CancelToken::Never(), "::not a url", 1s));
}

// Replaces PATH with an empty temporary folder, so browsers installed on the machine can't affect
// the result and a test sees only the programs it installs.
class FakePrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp fills in the X's in place.
    char tmpl[] = "/tmp/pos-browser-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // Copied into a string before PATH is changed, since setenv may invalidate the pointer from
    // getenv.
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // A program that writes its arguments to NAME.args.
  void Install(const std::string& name) {
    fs::path p = dir_ / name;
    // The script works under the replaced PATH because /bin/sh is named in full and echo is built
    // into the shell.
    std::ofstream(p) << "#!/bin/sh\necho \"$@\" > '" << (dir_ / (name + ".args")).string() << "'\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  std::string ArgsOf(const std::string& name) {
    fs::path p = dir_ / (name + ".args");
    // The program runs on its own after OpenBrowser returns, so its output is awaited for up to
    // 100 times 20 ms, or two seconds.
    for (int i = 0; i < 100 && !fs::exists(p); ++i) std::this_thread::sleep_for(20ms);
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string old_path_;
};

TEST_F(FakePrograms, ApplicationModeWhenAChromiumBrowserIsInstalled) {
  EXPECT_FALSE(AppModeCommand("http://127.0.0.1:8080"));
  Install("google-chrome");
  Install("chromium");  // earlier in the candidate order
  auto cmd = AppModeCommand("http://127.0.0.1:8080");
  ASSERT_TRUE(cmd);
  // The program is given by its full path, followed by the separate arguments.
  EXPECT_EQ(*cmd, (std::vector<std::string>{(dir_ / "chromium").string(),
                                            "--app=http://127.0.0.1:8080", "--start-maximized",
                                            "--no-first-run", "--no-default-browser-check"}));
  ASSERT_TRUE(OpenBrowser("http://127.0.0.1:8080"));
  EXPECT_EQ(ArgsOf("chromium"),
            "--app=http://127.0.0.1:8080 --start-maximized --no-first-run "
            "--no-default-browser-check\n");
}

TEST_F(FakePrograms, DefaultBrowserOtherwise) {
  // With no Chromium-type browser and no xdg-open the call fails instead of reporting a start that
  // never happened.
  EXPECT_FALSE(OpenBrowser("http://127.0.0.1:8080"));  // neither exists
  Install("xdg-open");
  ASSERT_TRUE(OpenBrowser("http://127.0.0.1:8080"));
  EXPECT_EQ(ArgsOf("xdg-open"), "http://127.0.0.1:8080\n");
}

}  // namespace
}  // namespace pos::platform
