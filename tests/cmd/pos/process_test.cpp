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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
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

// One whole answer to a request: status code, header block and body (chunked bodies joined).
struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};
Answer Send(int port, const std::string& method, const std::string& path,
            const std::string& form = "", const std::string& cookie = "") {
  Answer out;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return out;
  }
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
  if (method == "POST") {
    req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(form.size()) + "\r\n";
  }
  req += "\r\n" + form;
  (void)!write(fd, req.data(), req.size());
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t split = got.find("\r\n\r\n");
  if (split == std::string::npos || got.size() < 12) return out;
  out.status = std::atoi(got.substr(9, 3).c_str());
  out.head = got.substr(0, split);
  std::string body = got.substr(split + 4);
  if (out.head.find("Transfer-Encoding: chunked") == std::string::npos) {
    out.body = std::move(body);
    return out;
  }
  for (size_t at = 0; at < body.size();) {
    size_t eol = body.find("\r\n", at);
    if (eol == std::string::npos) break;
    size_t len = std::strtoul(body.substr(at, eol - at).c_str(), nullptr, 16);
    if (len == 0) break;
    out.body += body.substr(eol + 2, len);
    at = eol + 2 + len + 2;
  }
  return out;
}

// The first group of `pattern` in `text`, or empty.
std::string Find(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

// The status line of a GET, or empty when nothing answers.
std::string Get(int port, const std::string& path) {
  Answer a = Send(port, "GET", path);
  return a.head.substr(0, a.head.find("\r\n"));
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

  // `extra` is further sections, each line ending in a comma.
  void WriteSetup(const std::string& extra = "") {
    WriteFile(dir_ / "setup.json", "{\n" + extra + R"(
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

// A stand-in lpstat, first on PATH for the child: the start-up takes the system's default
// printer when none is configured, switches printing on and saves it.
TEST_F(WorkingFolder, TakesTheSystemsDefaultPrinterWhenNoneIsConfigured) {
  WriteSetup();
  WriteCaf();
  fs::create_directories(dir_ / "bin");
  WriteFile(dir_ / "bin" / "lpstat",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/lpstat.args\"\n"
            "echo 'system default destination: Caja Termica'\n");
  fs::permissions(dir_ / "bin" / "lpstat", fs::perms::owner_all);
  const char* old = std::getenv("PATH");
  std::string old_path = old ? old : "";
  setenv("PATH", ((dir_ / "bin").string() + ":" + old_path).c_str(), 1);
  Process p = Process::Start(dir_);
  setenv("PATH", old_path.c_str(), 1);

  std::string status;
  auto deadline = std::chrono::steady_clock::now() + 90s;
  while (status.empty() && std::chrono::steady_clock::now() < deadline) {
    status = Get(port_, "/static/none.css");
    if (status.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(status, "HTTP/1.1 404 Not Found") << p.Err();
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0));

  EXPECT_EQ(ReadFile(dir_ / "bin" / "lpstat.args"), "-d\n");
  EXPECT_NE(p.Err().find("Impresora por defecto detectada: \"Caja Termica\""), std::string::npos)
      << p.Err();
  EXPECT_NE(p.Out().find("  Impresion    : ACTIVADA"), std::string::npos) << p.Out();
  std::string setup = ReadFile(dir_ / "setup.json");
  EXPECT_NE(setup.find("\"receipt_printer\": \"Caja Termica\""), std::string::npos) << setup;
  EXPECT_NE(setup.find("\"cash_drawer_cmd\": \"1B 70 00 19 FA\""), std::string::npos) << setup;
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

// A sale through the real executable with the demo seed: one Jugo Natural ($1.800) with the
// code DESCUENTO15 (15 %) and the automatic 10 %. The cart, the page, the sale-complete box,
// the receipt and the stored sale all name the same whole-peso total, and the stored sale's
// lines, discounts and payments add up.
TEST_F(WorkingFolder, ACodedSaleChargesWhatTheCartShowsInWholePesos) {
  WriteSetup(R"(  "auth": {"test_cashier_pin": "1234"},)");
  WriteCaf();
  Process p = Process::Start(dir_);
  auto deadline = std::chrono::steady_clock::now() + 90s;
  std::string status;
  while (status.empty() && std::chrono::steady_clock::now() < deadline) {
    status = Get(port_, "/static/none.css");
    if (status.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(status, "HTTP/1.1 404 Not Found") << p.Err();

  Answer login = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  Answer shift =
      Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cookie);
  ASSERT_EQ(shift.status, 200);
  ASSERT_EQ(shift.body.find("alert-error"), std::string::npos) << shift.body;

  const std::string total_span = "<span class=\"cart-total\">([^<]*)</span>";
  Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  EXPECT_EQ(Find(added.body, total_span), "$1.620");  // the automatic 10 % alone
  Answer coded = Send(port_, "POST", "/pos/promo/apply", "promo_code=DESCUENTO15", cookie);
  EXPECT_EQ(Find(coded.body, total_span), "$1.350") << coded.body;
  EXPECT_EQ(Find(coded.body, "tot-discount\"><span>([^<]*)</span>"), "Descuento (DESCUENTO15)");
  Answer cart = Send(port_, "GET", "/pos/cart", "", cookie);
  const std::string shown = Find(cart.body, total_span);
  EXPECT_EQ(shown, "$1.350");
  // A reload shows the same total.
  Answer page = Send(port_, "GET", "/pos", "", cookie);
  EXPECT_EQ(Find(page.body, total_span), shown);

  // The cash form asks for what the cart shows; paying it leaves no change.
  Answer form = Send(port_, "POST", "/pos/quickpay?method=cash", "", cookie);
  EXPECT_NE(form.body.find("value=\"1350\""), std::string::npos) << form.body;
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=1350&payment_reference=", cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;
  EXPECT_NE(paid.body.find(shown), std::string::npos);
  EXPECT_EQ(paid.body.find("Vuelto:"), std::string::npos);
  const std::string receipt_path = Find(paid.body, "href=\"(/pos/receipt/[^\"]+)\"");
  ASSERT_FALSE(receipt_path.empty()) << paid.body;
  Answer receipt = Send(port_, "GET", receipt_path, "", cookie);
  EXPECT_EQ(receipt.status, 200);
  EXPECT_NE(receipt.body.find(shown), std::string::npos);

  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();

  auto one = [&](const std::string& sql) { return Count("pos-tx.db", sql); };
  ASSERT_EQ(one("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(one("SELECT total FROM sales"), 135000);
  EXPECT_EQ(one("SELECT subtotal FROM sales"), 180000);
  EXPECT_EQ(one("SELECT discount_total FROM sales"), 45000);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sales WHERE total % 100 <> 0 OR discount_total % 100 <> 0 "
                "OR subtotal % 100 <> 0"),
            0);
  EXPECT_EQ(one("SELECT SUM(subtotal) FROM sale_items"), one("SELECT subtotal FROM sales"));
  EXPECT_EQ(one("SELECT subtotal - discount_total - total FROM sales"), 0);
  // The code and the automatic promotion, each once: together the whole discount.
  EXPECT_EQ(one("SELECT COUNT(*) FROM applied_promotions"), 2);
  EXPECT_EQ(one("SELECT COUNT(DISTINCT promotion_id) FROM applied_promotions"), 2);
  EXPECT_EQ(one("SELECT SUM(discount_amount) FROM applied_promotions"), 45000);
  EXPECT_EQ(one("SELECT SUM(amount - change_given) FROM payments"), 135000);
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

// Waits for the server, signs the test cashier in and opens a shift; the session cookie, or
// empty after reporting what went wrong.
std::string SignInWithOpenShift(const Process& p, int port, const std::string& opening_cash) {
  auto deadline = std::chrono::steady_clock::now() + 90s;
  std::string status;
  while (status.empty() && std::chrono::steady_clock::now() < deadline) {
    status = Get(port, "/static/none.css");
    if (status.empty()) std::this_thread::sleep_for(100ms);
  }
  if (status != "HTTP/1.1 404 Not Found") {
    ADD_FAILURE() << "no answer: " << p.Err();
    return "";
  }
  Answer login = Send(port, "POST", "/login", "username=Cajero+Prueba&password=1234");
  const std::string cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  Answer shift = Send(port, "POST", "/shift/open",
                      "cashier_id=cashier-001&opening_cash=" + opening_cash, cookie);
  if (login.status != 302 || shift.status != 200 ||
      shift.body.find("alert-error") != std::string::npos) {
    ADD_FAILURE() << "sign-in or shift opening failed: " << login.body << shift.body;
    return "";
  }
  return cookie;
}

// With the stdout backend every printer job lands on standard output behind its printer's name.
TEST_F(WorkingFolder, ACashSalePrintsTheReceiptAndOpensTheDrawerAndTheClosingPrintsItsReport) {
  WriteSetup(R"(  "auth": {"test_cashier_pin": "1234"},
  "printing": {"enabled": true, "receipt_printer": "Caja Termica", "kitchen_printer": "Cocina",
               "paper_width_mm": 80},)");
  WriteCaf();
  const char* old = std::getenv("POS_PRINT_BACKEND");
  std::string old_backend = old ? old : "";
  setenv("POS_PRINT_BACKEND", "stdout", 1);
  Process p = Process::Start(dir_);
  if (old) {
    setenv("POS_PRINT_BACKEND", old_backend.c_str(), 1);
  } else {
    unsetenv("POS_PRINT_BACKEND");
  }
  const std::string cookie = SignInWithOpenShift(p, port_, "5000");
  ASSERT_FALSE(cookie.empty());

  Answer added = Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  const std::string total = Find(added.body, "<span class=\"cart-total\">\\$([^<]*)</span>");
  ASSERT_FALSE(total.empty()) << added.body;
  std::string whole = total;
  whole.erase(std::remove(whole.begin(), whole.end(), '.'), whole.end());
  const std::string tendered = std::to_string(std::stoll(whole) + 1000);
  Answer paid =
      Send(port_, "POST", "/pos/pay",
           "payment_method=cash&payment_amount=" + tendered + "&payment_reference=", cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;

  const std::string drawer("\x1b\x70\x00\x19\xfa", 5);
  const std::string cut("\x1d\x56\x42\x00", 4);
  std::string out = p.Out();
  const size_t receipt = out.find("[printer:Caja Termica]\n");
  ASSERT_NE(receipt, std::string::npos) << out;
  const size_t folio = out.find("Nro Boleta:", receipt);
  const size_t receipt_end = out.find(cut, receipt);
  ASSERT_NE(folio, std::string::npos);
  ASSERT_NE(receipt_end, std::string::npos);
  EXPECT_NE(out.find("$" + total, receipt), std::string::npos);
  EXPECT_NE(out.find("Vuelto:", receipt), std::string::npos);
  // The pulse right after the receipt, on its printer; then the kitchen order.
  EXPECT_EQ(out.substr(receipt_end + cut.size(), 23 + drawer.size()),
            "[printer:Caja Termica]\n" + drawer);
  const size_t order = out.find("[printer:Cocina]\n", receipt_end);
  ASSERT_NE(order, std::string::npos) << out;
  EXPECT_NE(out.find("*** COMANDA ***", order), std::string::npos);
  EXPECT_EQ(out.find("post-checkout hook failed"), std::string::npos) << out;

  Answer form = Send(port_, "GET", "/shift/close", "", cookie);
  const std::string shift_id = Find(form.body, "name=\"shift_id\" value=\"([^\"]+)\"");
  ASSERT_FALSE(shift_id.empty()) << form.body;
  Answer closed = Send(port_, "POST", "/shift/close",
                       "shift_id=" + shift_id + "&closing_cash=5000&notes=Sin+novedad", cookie);
  ASSERT_EQ(closed.status, 200);
  ASSERT_EQ(closed.body.find("alert-error"), std::string::npos) << closed.body;
  out = p.Out();
  const size_t report = out.find("CIERRE DIARIO Z", order);
  ASSERT_NE(report, std::string::npos) << out;
  EXPECT_NE(out.rfind("[printer:Caja Termica]\n", report), std::string::npos);
  EXPECT_NE(out.find("Cajero:", report), std::string::npos);
  EXPECT_NE(out.find("Sin novedad", report), std::string::npos);
  EXPECT_NE(out.find("Generado por QueltPOS", report), std::string::npos);
  EXPECT_NE(out.find(cut, report), std::string::npos);

  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
}

// A receipt printer that fails never fails the sale: the warning is logged, the drawer stays
// shut and the kitchen order still goes to its own printer.
TEST_F(WorkingFolder, AFailingReceiptPrinterLeavesTheSaleStoredAndTheDrawerShut) {
  WriteSetup(R"(  "auth": {"test_cashier_pin": "1234"},
  "printing": {"enabled": true, "receipt_printer": "Caja Termica", "kitchen_printer": "Cocina"},)");
  WriteCaf();
  fs::create_directories(dir_ / "bin");
  WriteFile(dir_ / "bin" / "lp",
            "#!/bin/sh\n"
            "here=\"$(dirname \"$0\")\"\n"
            "echo \"$2\" >> \"$here/lp.calls\"\n"
            "if [ \"$2\" = \"Caja Termica\" ]; then echo 'impresora sin papel' >&2; exit 1; fi\n"
            "cat >> \"$here/lp.jobs\"\n");
  fs::permissions(dir_ / "bin" / "lp", fs::perms::owner_all);
  const char* old = std::getenv("PATH");
  std::string old_path = old ? old : "";
  setenv("PATH", ((dir_ / "bin").string() + ":" + old_path).c_str(), 1);
  Process p = Process::Start(dir_);
  setenv("PATH", old_path.c_str(), 1);
  const std::string cookie = SignInWithOpenShift(p, port_, "0");
  ASSERT_FALSE(cookie.empty());
  Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie);
  Answer paid = Send(port_, "POST", "/pos/pay",
                     "payment_method=cash&payment_amount=100000&payment_reference=", cookie);
  ASSERT_NE(paid.body.find("alert-success"), std::string::npos) << paid.body;

  EXPECT_EQ(ReadFile(dir_ / "bin" / "lp.calls"), "Caja Termica\nCocina\n");
  const std::string jobs = ReadFile(dir_ / "bin" / "lp.jobs");
  EXPECT_NE(jobs.find("*** COMANDA ***"), std::string::npos) << jobs;
  EXPECT_EQ(jobs.find(std::string("\x1b\x70", 2)), std::string::npos);
  const std::string err = p.Err();
  EXPECT_NE(err.find("Warning: post-checkout hook failed: "), std::string::npos) << err;
  EXPECT_NE(err.find("impresora sin papel"), std::string::npos) << err;

  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  ASSERT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM payments"), 1);
}

}  // namespace
