// The real executable in a temporary folder, probed as a page on the shop's network would: GET
// and HEAD on state-changing routes change nothing, a payment method the shop does not offer is
// refused, and guessing logins is slowed down.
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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts the till as a child process in a throwaway folder, talks to it over raw loopback sockets
// and checks the effect both in the answers and in its SQLite files. The fixture writes the
// configuration, picks a port, spawns the executable and polls until it answers; only then does a
// test body run. Requests carry no cookie, so a cart or shift seen by a later request is state
// held by the till. Tests therefore depend on the order of their requests, but not on each other,
// since every test gets its own folder and process.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Executable() {
  const char* bin = std::getenv("POS_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/src/cmd/pos/pos";
}

// The port is left at zero in the bind, so the kernel picks a free one and getsockname reads it
// back. The socket is closed again so the till can bind that number itself.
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

struct Answer {
  int status = 0;  // 0: nothing answered
  std::string head, body;
  bool Has(const std::string& part) const { return body.find(part) != std::string::npos; }
};

// One request on its own connection, as a browser on the till would send it (same origin).
Answer Send(int port, const std::string& method, const std::string& target,
            const std::string& form = "") {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Answer out;
  // A refused connection leaves status at 0, which SetUp relies on to keep polling while the till
  // is not listening yet.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return out;
  }
  std::string host = "127.0.0.1:" + std::to_string(port);
  std::string req =
      method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
  // Only POST carries an Origin and a body length; the length goes out even for an empty form, as
  // with /pos/quickpay, whose method travels in the query string.
  if (method == "POST") {
    req += "Origin: http://" + host + "\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    req += "Content-Length: " + std::to_string(form.size()) + "\r\n";
  }
  req += "\r\n" + form;
  (void)!write(fd, req.data(), req.size());
  std::string got;
  char buf[4096];
  // The request asks for Connection: close, so the end of the answer is the server closing the
  // socket; no Content-Length is parsed.
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t end = got.find("\r\n\r\n");
  // Without a blank line end is npos, and the whole text becomes the head with an empty body.
  out.head = got.substr(0, end);
  if (end != std::string::npos) out.body = got.substr(end + 4);
  // In "HTTP/1.1 405 ..." the code occupies characters 9 to 11; anything too short to hold it
  // keeps status 0.
  if (out.head.size() > 12) out.status = std::atoi(out.head.substr(9, 3).c_str());
  return out;
}

class GuardProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pos-guard-XXXXXX";
    // mkdtemp replaces the X's in place, hence a writable array instead of a string literal.
    dir_ = mkdtemp(tmpl);
    port_ = FreePort();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // till is spawned.
    std::ofstream(dir_ / "setup.json") << R"({
  "company": {"id": "co-1", "name": "Empresa Prueba", "branch_id": "br-1", "branch_name": "Centro"},
  "terminal": {"id": "t-1", "name": "Caja 1"},
  "server": {"host": "127.0.0.1", "port": )" + std::to_string(port_) +
                                              R"(},
  "auth": {"test_cashier_pin": "4321"},
  "local": {"seed_demo_data": true}
})";
    std::ofstream(dir_ / "caf.json") << R"({"fecha_carga": "2026-01-01", "folio_inicial": 1,
      "folio_final": 100, "folio_actual": 0, "alerta_folios_pct": 10})";
    std::vector<std::string> args{Executable()};
    std::vector<char*> argv{args[0].data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child changes into the folder before it runs, so it works there and not in the test
    // runner's directory.
    posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir_ / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (dir_ / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    auto deadline = std::chrono::steady_clock::now() + 90s;
    // Any HTTP status counts as ready, even a 404 for this stylesheet.
    while (Send(port_, "GET", "/static/none.css").status == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Log();
      std::this_thread::sleep_for(100ms);
    }
  }
  void TearDown() override {
    // pid_ is still -1 if SetUp failed before spawning, and kill(-1) would signal every process
    // the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Waiting comes before remove_all so that the till has stopped writing to the folder when it
      // is deleted.
      waitpid(pid_, &status, 0);
    }
    fs::remove_all(dir_);
  }

  std::string Log() const {
    std::ifstream in(dir_ / "stderr.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The first column of the first row, as text ("" for none).
  std::string Query(const std::string& db, const std::string& sql) {
    // Opened read-only, so a missing database is not created. A failed open or prepare, no row and
    // NULL all give "", which is why the counts are compared with "0": a query that failed cannot
    // pass for an empty table.
    sqlite3* h = nullptr;
    std::string out;
    if (sqlite3_open_v2((dir_ / "data" / db).c_str(), &h, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        if (text) out = reinterpret_cast<const char*>(text);
      }
      // The text belongs to the statement, so it is copied into out before this call.
      sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
  }
  std::string Sales() { return Query("pos-tx.db", "SELECT COUNT(*) FROM sales"); }
  std::string Shifts() { return Query("pos-tx.db", "SELECT COUNT(*) FROM shifts"); }

  fs::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(GuardProcess, ReadMethodsChangeNothingAndUnknownMethodsDoNotSell) {
  const std::string product =
      Query("pos-mt.db", "SELECT id FROM products WHERE is_active = 1 ORDER BY id LIMIT 1");
  ASSERT_FALSE(product.empty());

  // An open shift is what a forged sale needs; an image or HEAD cannot open one.
  for (const char* method : {"GET", "HEAD"}) {
    Answer open = Send(port_, method, "/shift/open?cashier_id=cashier-001&opening_cash=5000");
    EXPECT_EQ(open.status, 200) << method;  // the form, nothing else
  }
  // Checked after both methods, so neither the GET nor the HEAD may have left a row.
  EXPECT_EQ(Shifts(), "0");
  Answer opened = Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=5000");
  ASSERT_EQ(opened.status, 200) << opened.body;
  ASSERT_EQ(Shifts(), "1") << opened.body;

  // Every state change answers 405 to GET and HEAD: nothing lands in the cart, nothing sells.
  const std::string add = "/pos/cart/add?product_id=" + product + "&quantity=1";
  for (const std::string& target :
       {add, std::string("/pos/quickpay?method=debit"), std::string("/pos/cart/clear"),
        std::string("/logout"), std::string("/pos/barcode?code=1")}) {
    for (const char* method : {"GET", "HEAD"}) {
      Answer a = Send(port_, method, target);
      EXPECT_EQ(a.status, 405) << method << " " << target;
      EXPECT_NE(a.head.find("Allow: POST"), std::string::npos) << method << " " << target;
    }
  }
  Answer cart = Send(port_, "GET", "/pos/cart");
  EXPECT_EQ(cart.status, 200);
  EXPECT_FALSE(cart.Has("cart-item")) << cart.body;
  EXPECT_EQ(Sales(), "0");

  // A payment method the shop does not offer is refused and the cart stays for the cashier.
  ASSERT_TRUE(Send(port_, "POST", "/pos/cart/add", "product_id=" + product + "&quantity=1")
                  .Has("cart-item"));
  // Decoded, these are an unknown word, "debit" with a trailing space and "<b>": a near match must
  // be refused like any other.
  for (const char* method : {"bitcoin", "debit%20", "%3Cb%3E"}) {
    Answer refused = Send(port_, "POST", std::string("/pos/quickpay?method=") + method);
    EXPECT_TRUE(refused.Has("método de pago no válido")) << method << ": " << refused.body;
  }
  EXPECT_EQ(Sales(), "0");
  EXPECT_TRUE(Send(port_, "GET", "/pos/cart").Has("cart-item"));
}

TEST_F(GuardProcess, GuessingLoginsIsAnswered429AfterFiveFailures) {
  // Tries PINs 0000 to 0004, none of which is the configured 4321.
  for (int i = 0; i < 5; ++i) {
    Answer a =
        Send(port_, "POST", "/login", "username=Cajero+Prueba&password=000" + std::to_string(i));
    EXPECT_EQ(a.status, 401) << i << ": " << a.head;
  }
  // Now even the right PIN waits.
  Answer locked = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=4321");
  EXPECT_EQ(locked.status, 429) << locked.head;
  EXPECT_NE(locked.head.find("Retry-After: "), std::string::npos) << locked.head;
  EXPECT_TRUE(locked.Has("Demasiados intentos fallidos")) << locked.body;
  // The correct PIN must not yield a session while the lock lasts.
  EXPECT_EQ(locked.head.find("Set-Cookie"), std::string::npos);
  // Logged once, when the lock began.
  Send(port_, "POST", "/login", "username=Otro&password=1");
  std::string log = Log();
  // Two logins follow the five failures, one of them under another name; searching again from
  // first + 1 proves that neither added a second line.
  size_t first = log.find("demasiados intentos fallidos");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("demasiados intentos fallidos", first + 1), std::string::npos) << log;
}

}  // namespace
