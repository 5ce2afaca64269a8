// The real executable in a temporary working folder: start-up, banner, a clean end on SIGTERM
// with both databases closed, and the failures that end a start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Executable() {
  const char* bin = std::getenv("POS_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/src/cmd/pos/pos";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p);
  out << text;
}

// A port nobody listens on right now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// The status line of a GET, or empty when nothing answers.
std::string Get(int port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  (void)!write(fd, req.data(), req.size());
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fd);
  return got.substr(0, got.find("\r\n"));
}

struct Process {
  pid_t pid = -1;
  fs::path dir;

  // Runs `exe` (the built executable by default) in `cwd` (default `dir`); output goes to dir.
  static Process Start(const fs::path& dir, std::vector<std::string> args = {},
                       std::string exe = Executable(), fs::path cwd = {}) {
    Process p;
    p.dir = dir;
    if (cwd.empty()) cwd = dir;
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (dir / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&p.pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0) << "cannot start " << argv[0];
    return p;
  }

  // The exit status, or nullopt when it did not end in time (it is then killed).
  std::optional<int> Wait(std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return std::nullopt;
  }

  std::string Out() const { return ReadFile(dir / "stdout.txt"); }
  std::string Err() const { return ReadFile(dir / "stderr.txt"); }

  ~Process() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

class WorkingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pos-process-XXXXXX";
    dir_ = mkdtemp(tmpl);
    port_ = FreePort();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteSetup() {
    WriteFile(dir_ / "setup.json", R"({
  "company": {"id": "co-1", "name": "Empresa Prueba", "branch_id": "br-1", "branch_name": "Centro"},
  "terminal": {"id": "t-1", "name": "Caja 1"},
  "server": {"host": "127.0.0.1", "port": )" +
                                       std::to_string(port_) + R"(},
  "local": {"seed_demo_data": true}
})");
  }
  void WriteCaf() {
    WriteFile(dir_ / "caf.json", R"({"fecha_carga": "2026-01-01", "folio_inicial": 1,
      "folio_final": 100, "folio_actual": 0, "alerta_folios_pct": 10})");
  }

  int64_t Count(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open_v2((dir_ / "data" / db).c_str(), &h, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return n;
  }

  // Both databases exist and were closed: SQLite removes the write-ahead log and the shared
  // memory file when the last connection closes cleanly.
  void ExpectDatabasesClosed() {
    for (const char* db : {"pos-tx.db", "pos-mt.db"}) {
      EXPECT_TRUE(fs::exists(dir_ / "data" / db)) << db;
      EXPECT_FALSE(fs::exists(dir_ / "data" / (std::string(db) + "-wal"))) << db;
      EXPECT_FALSE(fs::exists(dir_ / "data" / (std::string(db) + "-shm"))) << db;
    }
  }

  fs::path dir_;
  int port_ = 0;
};

TEST_F(WorkingFolder, StartsShowsTheBannerAndEndsCleanlyOnSigterm) {
  WriteSetup();
  WriteCaf();
  Process p = Process::Start(dir_);

  auto deadline = std::chrono::steady_clock::now() + 90s;
  std::string status;
  while (std::chrono::steady_clock::now() < deadline) {
    status = Get(port_, "/static/none.css");
    if (!status.empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(status, "HTTP/1.1 404 Not Found") << p.Err();

  std::string out = p.Out();
  for (const std::string& line :
       {std::string("INFORMACION DE ARRANQUE"), std::string("  Empresa      : Empresa Prueba"),
        "  Puerto       : " + std::to_string(port_),
        "  URL          : http://127.0.0.1:" + std::to_string(port_),
        std::string("  Folios       : 1 - 100 (actual 0, quedan 100)"),
        std::string("  Runtime      : linux/"),
        std::string("Servicio listo. Presione Ctrl+C para cerrar.")}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }

  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  auto code = p.Wait(30s);
  ASSERT_TRUE(code) << "did not end after SIGTERM";
  EXPECT_EQ(*code, 0) << p.Err();
  EXPECT_NE(p.Err().find("Shutting down..."), std::string::npos) << p.Err();
  ExpectDatabasesClosed();

  // Schemas and seeds are in place.
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sales'"), 1);
  EXPECT_EQ(Count("pos-mt.db", "SELECT COUNT(*) FROM sqlite_master WHERE name = 'products'"), 1);
  EXPECT_GT(Count("pos-mt.db", "SELECT COUNT(*) FROM payment_methods"), 0);
  EXPECT_GT(Count("pos-mt.db", "SELECT COUNT(*) FROM products"), 0);
  // The printing defaults were written back to setup.json.
  EXPECT_NE(ReadFile(dir_ / "setup.json").find("1D 56 42 00"), std::string::npos);
}

TEST_F(WorkingFolder, APortInUseEndsTheRunWithStatusOne) {
  WriteSetup();
  WriteCaf();
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(blocker, 1), 0);

  Process p = Process::Start(dir_);
  auto code = p.Wait(90s);
  close(blocker);
  ASSERT_TRUE(code) << "did not end";
  EXPECT_EQ(*code, 1);
  std::string err = p.Err();
  EXPECT_NE(err.find("Server error: listen tcp 127.0.0.1:" + std::to_string(port_)),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("Shutting down..."), std::string::npos);
  // Bound before the banner: a busy port never announces the service.
  EXPECT_EQ(p.Out().find("Servicio listo"), std::string::npos) << p.Out();
  ExpectDatabasesClosed();  // the normal shutdown path ran
}

TEST_F(WorkingFolder, FindsItsFilesBesideTheExecutable) {
  WriteSetup();
  WriteCaf();
  fs::copy_file(Executable(), dir_ / "pos");
  fs::permissions(dir_ / "pos", fs::perms::owner_all);
  // Started from another folder, as a service manager starts it.
  Process p = Process::Start(dir_, {}, (dir_ / "pos").string(), "/");
  std::string status;
  auto deadline = std::chrono::steady_clock::now() + 90s;
  while (status.empty() && std::chrono::steady_clock::now() < deadline) {
    status = Get(port_, "/static/none.css");
    if (status.empty()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, "HTTP/1.1 404 Not Found") << p.Err();
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
  ExpectDatabasesClosed();  // created below the executable's folder
}

TEST_F(WorkingFolder, FatalStartsEndWithStatusOne) {
  struct Case {
    const char* name;
    bool setup, caf;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {"no setup.json", false, true, {}, "Error loading config: "},
      {"no caf.json",
       true,
       false,
       {},
       "Error creating server: registering module app-sales: cargando control de folios "
       "(caf.json): leyendo caf.json"},
      {"service alone",
       true,
       true,
       {"service"},
       "Error: uso: pos service install|uninstall|start|stop|status"},
      {"unknown service word",
       true,
       true,
       {" SERVICE ", "Restart"},
       "Error: subcomando desconocido \"Restart\" (use install|uninstall|start|stop|status)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "setup.json");
    fs::remove(dir_ / "caf.json");
    if (c.setup) WriteSetup();
    if (c.caf) WriteCaf();
    Process p = Process::Start(dir_, c.args);
    auto code = p.Wait(90s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1);
    EXPECT_NE(p.Err().find(c.want), std::string::npos) << p.Err();
  }
}

// --- the HTTP front under idle, slow and bursty clients ---------------------------------------

// A connected loopback socket, or -1.
int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the peer closes or `limit` passes; what arrived.
std::string ReadAll(int fd, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::string got;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string Exchange(int port, const std::string& request, std::chrono::milliseconds limit) {
  int fd = Connect(port);
  if (fd < 0) return "";
  (void)!write(fd, request.data(), request.size());
  std::string got = ReadAll(fd, limit);
  close(fd);
  return got;
}

class FrontUnderLoad : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    // 700 sockets at once, and the child inherits the limit.
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < 4096) {
      rl.rlim_cur = std::min<rlim_t>(4096, rl.rlim_max);
      setrlimit(RLIMIT_NOFILE, &rl);
    }
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < 1024) GTEST_SKIP() << "open-file limit " << rl.rlim_cur;
    WriteSetup();
    WriteCaf();
  }
  // Starts pos and waits until it answers.
  Process StartAndWait() {
    Process p = Process::Start(dir_);
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline && Get(port_, "/static/none.css").empty()) {
      std::this_thread::sleep_for(100ms);
    }
    return p;
  }
  std::string Request(const std::string& head = "GET /static/none.css HTTP/1.1\r\n",
                      const std::string& host = "127.0.0.1") {
    return head + "Host: " + host + "\r\nConnection: close\r\n\r\n";
  }
};

TEST_F(FrontUnderLoad, IdleAndSlowHeaderConnectionsLeaveANewRequestAnswered) {
  Process p = StartAndWait();
  ASSERT_EQ(Get(port_, "/static/none.css"), "HTTP/1.1 404 Not Found") << p.Err();

  std::vector<int> held;
  for (int i = 0; i < 500; i++) {
    int fd = Connect(port_);
    ASSERT_GE(fd, 0) << "idle connection " << i;
    held.push_back(fd);
  }
  for (int i = 0; i < 100; i++) {
    int fd = Connect(port_);
    ASSERT_GE(fd, 0) << "slow connection " << i;
    std::string part = "GET /pos HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    held.push_back(fd);
  }
  std::string answer = Exchange(port_, Request(), 1000ms);
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 404 Not Found");
  for (int fd : held) close(fd);

  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
  // A stop that was asked for is not reported as an error.
  EXPECT_EQ(p.Err().find("Server error"), std::string::npos) << p.Err();
}

TEST_F(FrontUnderLoad, ABurstOfConnectsIsAcceptedAndAnswered) {
  Process p = StartAndWait();
  ASSERT_EQ(Get(port_, "/static/none.css"), "HTTP/1.1 404 Not Found") << p.Err();

  const int kBurst = 200;
  std::vector<int> fds;
  for (int i = 0; i < kBurst; i++) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
    fds.push_back(fd);
  }
  std::string req = Request();
  int answered = 0;
  for (int fd : fds) {
    pollfd w{fd, POLLOUT, 0};
    ASSERT_EQ(poll(&w, 1, 5000), 1);
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    ASSERT_EQ(err, 0) << std::strerror(err);
    ASSERT_EQ(write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  }
  for (int fd : fds) {
    std::string got = ReadAll(fd, 10s);
    if (got.rfind("HTTP/1.1 404", 0) == 0) answered++;
    close(fd);
  }
  EXPECT_EQ(answered, kBurst);
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
}

TEST_F(FrontUnderLoad, ForeignHostsOptionsAndHeadNeverReachAHandler) {
  Process p = StartAndWait();
  auto status = [](const std::string& answer) { return answer.substr(0, answer.find("\r\n")); };
  EXPECT_EQ(status(Exchange(port_, Request("GET /login HTTP/1.1\r\n", "evil.example"), 5s)),
            "HTTP/1.1 421 Misdirected Request");
  EXPECT_EQ(
      status(Exchange(
          port_, Request("GET /static/none.css HTTP/1.1\r\n", "localhost:" + std::to_string(port_)),
          5s)),
      "HTTP/1.1 404 Not Found");
  std::string options = Exchange(port_, Request("OPTIONS /logout HTTP/1.1\r\n"), 5s);
  EXPECT_EQ(status(options), "HTTP/1.1 204 No Content");
  EXPECT_EQ(options.find("Access-Control-Allow"), std::string::npos);
  std::string head = Exchange(port_, Request("HEAD /login HTTP/1.1\r\n"), 5s);
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "");
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));
}

}  // namespace
