// The real executable in a temporary working folder: start-up, banner, a clean end on SIGTERM
// with both databases closed, and the failures that end a start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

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

// ---- sales across a crash ----

// A whole exchange: "status line\r\n...\r\n\r\nbody", or empty when nothing answers.
std::string Post(int port, const std::string& path, const std::string& body) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nHX-Request: true\r\nConnection: close\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!write(fd, req.data(), req.size());
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fd);
  return got;
}

class SalesAcrossACrash : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    WriteSetup();
    WriteCaf();
  }

  std::string Text(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open_v2((dir_ / "data" / db).c_str(), &h, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
  }

  void WaitServing(Process& p) {
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (Get(port_, "/static/none.css").empty()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << p.Err();
      std::this_thread::sleep_for(100ms);
    }
  }

  // Adds a cashier, opens the shift as them and picks a product to sell.
  void PrepareSelling() {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "data" / "pos-mt.db").c_str(), &h), SQLITE_OK);
    sqlite3_busy_timeout(h, 5000);
    ASSERT_EQ(sqlite3_exec(h,
                           "INSERT INTO cashiers (id, branch_id, name, pin, is_active) VALUES "
                           "('cashier-crash', 'br-1', 'Caja', 'x', 1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(h);
    sqlite3_close(h);
    std::string cashier = "cashier-crash";
    product_ = Text("pos-mt.db",
                    "SELECT id FROM products WHERE is_active = 1 AND type = 'simple' AND price > 0 "
                    "ORDER BY id");
    ASSERT_FALSE(cashier.empty());
    ASSERT_FALSE(product_.empty());
    std::string opened = Post(port_, "/shift/open", "cashier_id=" + cashier + "&opening_cash=0");
    ASSERT_TRUE(opened.starts_with("HTTP/1.1 200")) << opened;
  }

  // One product into the cart, then paid in cash: true when the till said the sale was made.
  bool Sell() {
    std::string added = Post(port_, "/pos/cart/add", "product_id=" + product_ + "&quantity=1");
    if (!added.starts_with("HTTP/1.1 200")) return false;
    std::string paid =
        Post(port_, "/pos/pay", "payment_method=cash&payment_amount=1000000&payment_reference=");
    return paid.starts_with("HTTP/1.1 200") && paid.find("alert-success") != std::string::npos;
  }

  int64_t Sales() { return Count("pos-tx.db", "SELECT COUNT(*) FROM sales"); }
  int64_t RepeatedFolios() {
    return Count("pos-tx.db", "SELECT COUNT(*) - COUNT(DISTINCT folio_number) FROM sales");
  }
  int64_t HighestFolio() { return Count("pos-tx.db", "SELECT MAX(folio_number) FROM sales"); }

  std::string product_;
};

TEST_F(SalesAcrossACrash, KilledWhileSellingLosesNoSaleAndReissuesNoFolio) {
  int64_t confirmed = 0;
  {
    Process p = Process::Start(dir_);
    WaitServing(p);
    PrepareSelling();
    ASSERT_FALSE(HasFatalFailure());
    // The kill lands while sales run back to back, at a moment the test does not choose.
    std::atomic<int64_t> made{0};
    std::atomic<bool> stopped{false};
    std::thread killer([&] {
      while (made.load() < 5 && !stopped.load()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(7ms);
      kill(p.pid, SIGKILL);
    });
    while (Sell()) made++;
    stopped = true;
    killer.join();
    confirmed = made.load();
    p.Wait(30s);
  }
  ASSERT_GE(confirmed, 5);
  // Every sale the till confirmed is there; at most the one under way when it died came on top.
  const int64_t stored = Sales();
  EXPECT_GE(stored, confirmed);
  EXPECT_LE(stored, confirmed + 1);
  const int64_t highest = HighestFolio();

  Process again = Process::Start(dir_);
  WaitServing(again);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Sell()) << again.Err();
  EXPECT_EQ(Sales(), stored + 3);
  EXPECT_EQ(RepeatedFolios(), 0);  // no stored folio was handed out again
  EXPECT_GE(HighestFolio(), highest + 3);
  EXPECT_LE(HighestFolio(), highest + 4);  // the folio of a sale cut short may stay unused
  kill(again.pid, SIGTERM);
  EXPECT_EQ(again.Wait(30s), std::optional<int>(0));
}

TEST_F(SalesAcrossACrash, CafBehindTheStoredSalesGoesOnAfterThem) {
  {
    Process p = Process::Start(dir_);
    WaitServing(p);
    PrepareSelling();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Sell()) << p.Err();
    kill(p.pid, SIGTERM);
    ASSERT_EQ(p.Wait(30s), std::optional<int>(0));
  }
  ASSERT_EQ(HighestFolio(), 3);
  // The file as a power cut could leave it: its last unflushed writes lost.
  WriteCaf();

  Process again = Process::Start(dir_);
  WaitServing(again);
  ASSERT_TRUE(Sell()) << again.Err();
  EXPECT_EQ(HighestFolio(), 4);
  EXPECT_EQ(RepeatedFolios(), 0);
  EXPECT_NE(ReadFile(dir_ / "caf.json").find("\"folio_actual\": 4"), std::string::npos)
      << ReadFile(dir_ / "caf.json");
  const std::string log = again.Out() + again.Err();
  EXPECT_NE(log.find("folio_actual 0, último folio guardado 3"), std::string::npos) << log;
  kill(again.pid, SIGTERM);
  EXPECT_EQ(again.Wait(30s), std::optional<int>(0));
}

}  // namespace
