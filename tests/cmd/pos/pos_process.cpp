/*
 * Runs the till's executable as a child process in a temporary folder and observes it from
 * outside, through raw HTTP on the loopback address and through its SQLite files. A fixture's
 * SetUp makes the folder and picks a port, WriteSetup and WriteCaf put the configuration there,
 * Process::Start spawns the program with its output going to files, and WaitReady holds the test
 * until that process serves. Requests pass through SendRaw, which opens one connection for each. A
 * Process owns its child until Wait or the destructor reaps it; a pid of 0 or less means there is
 * nothing to signal.
 */
#include "cmd/pos/pos_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

// Start hands this to the child, which is how a setenv in a test reaches the till.
extern char** environ;

namespace pos::process {

using namespace std::chrono_literals;

namespace {

// The banner's last line, printed once the server holds its port.
constexpr char kReadyLine[] = "Servicio listo.";

}  // namespace

// An unset variable means the current folder; the null from getenv has to be caught before it
// reaches std::string.
std::string Executable() {
  const char* bin = std::getenv("POS_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/src/cmd/pos/pos";
}

std::string ClockedExecutable() {
  const char* bin = std::getenv("POS_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/tests/cmd/pos/pos_clocked";
}

// A file that is missing or cannot be opened reads as empty text, not as an error.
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

int FreePort() {
  // The kernel may offer a port it offered a moment ago: a test that asks for two (a till and
  // its centre) would then start both on one, and talk to the wrong one.
  static std::mutex mu;
  // Kept for the life of the test process, so no port is handed out twice in it; the lock covers
  // calls from several threads.
  static std::set<int> given;
  std::lock_guard lock(mu);
  for (;;) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which asks bind for any free one; getsockname then tells which was chosen.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Closed so that the till can bind it. From here on the port is free but not reserved, which
    // is why WaitReady also checks who answered.
    close(fd);
    const int port = ntohs(a.sin_port);
    if (given.insert(port).second) return port;
  }
}

Answer Send(int port, const std::string& method, const std::string& path, const std::string& form,
            const std::string& cookie) {
  // Connection: close matters: SendRaw reads until the server closes, and would otherwise wait on
  // a connection kept open.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
  if (method == "POST") {
    req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(form.size()) + "\r\n";
  }
  req += "\r\n" + form;
  return SendRaw(port, req);
}

Answer SendMultipart(int port, const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& fields,
                     const std::string& file_field, const std::string& file_name,
                     const std::string& file_content, const std::string& cookie, Framing framing) {
  // The values and the file are not searched for this text, so they must not contain it.
  const std::string boundary = "----pos-test-boundary-7MA4YWxkTrZu0gW";
  std::string body;
  for (const auto& [name, value] : fields) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
            value + "\r\n";
  }
  // An empty file_field sends a form with no file part at all.
  if (!file_field.empty()) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + file_field +
            "\"; filename=\"" + file_name + "\"\r\nContent-Type: application/json\r\n\r\n" +
            file_content + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
  req += "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
  if (framing == Framing::kLength) {
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return SendRaw(port, req);
  }
  req += "Transfer-Encoding: chunked\r\n\r\n";
  // A body of 150000 bytes goes as chunks of 65536, 65536 and 18928, their sizes written in
  // hexadecimal as 10000, 10000 and 49f0.
  constexpr size_t kChunk = 64 * 1024;
  for (size_t at = 0; at < body.size(); at += kChunk) {
    const size_t n = std::min(kChunk, body.size() - at);
    char size_line[24];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
    req += size_line + body.substr(at, n) + "\r\n";
  }
  // The chunk of size zero ends the body; without it the server would go on waiting for more.
  req += "0\r\n\r\n";
  return SendRaw(port, req);
}

// Gives -1 when nothing accepts the connection; otherwise the caller owns the descriptor and must
// close it.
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

// Without a connection or a complete head, the Answer comes back as it was made, with an empty
// head. Get turns that into an empty line, and the waiting loops take it as "not up yet".
Answer SendRaw(int port, const std::string& req) {
  Answer out;
  int fd = Connect(port);
  if (fd < 0) return out;
  // A write may take only part of the request, so each round goes on from what was sent.
  for (size_t sent = 0; sent < req.size();) {
    ssize_t n = write(fd, req.data() + sent, req.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t split = got.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters, the least that holds a status, whose three digits start at
  // position 9.
  if (split == std::string::npos || got.size() < 12) return out;
  out.status = std::atoi(got.substr(9, 3).c_str());
  out.head = got.substr(0, split);
  std::string body = got.substr(split + 4);
  if (out.head.find("Transfer-Encoding: chunked") == std::string::npos) {
    out.body = std::move(body);
    return out;
  }
  // For "5\r\nhello\r\n0\r\n\r\n" the first line ends at 1, the 5 bytes start at 3, and the next
  // size is at 1 + 2 + 5 + 2 = 10, where the 0 ends the loop.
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

// The sku serves as the name too. The values enter the form as they are, so they must already be
// escaped.
int CreateConsoleProduct(int port, const std::string& admin, const ConsoleProduct& product) {
  const std::string sku = product.sku;
  return Send(port, "POST", "/admin/products/create",
              "name=" + sku + "&sku=" + sku + "&category_id=" + product.category +
                  "&type=simple&price=" + product.price + "&cost=0&tax_rate=" + product.tax_rate +
                  "&stock=9&is_active=on",
              admin)
      .status;
}

// Only the status line, such as "HTTP/1.1 404 Not Found"; empty when there was no answer.
std::string Get(int port, const std::string& path) {
  Answer a = Send(port, "GET", path);
  return a.head.substr(0, a.head.find("\r\n"));
}

// Works byte by byte: a space becomes %20 and a UTF-8 "ñ" becomes %C3%B1. The unsigned char keeps
// bytes above 127 from reaching isalnum as negative numbers, which it does not allow.
std::string FormEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Gives the first group of the first match, so the pattern needs a group. No match and an empty
// group look the same to the caller.
std::string Find(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

// The prefix "pos-mt-" has 7 characters and ".sqlite3" has 8, so "pos-mt-x1.sqlite3" gives "x1",
// label included. With a missing folder the error code leaves the loop empty, and so the key.
std::string SafetyCopyKey(const fs::path& data, const std::string& label) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data / "bk", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("pos-mt-" + label) && name.ends_with(".sqlite3")) {
      return name.substr(7, name.size() - 7 - 8);
    }
  }
  return {};
}

// Undoes the form encoding of the msg parameter in the Location header: "a+b%21" reads "a b!". A %
// without two characters after it is kept as it is.
std::string RedirectMessage(const Answer& a) {
  const std::string location = Find(a.head, "\r\nLocation: ([^\r\n]*)");
  const std::string raw = Find(location, "[?&]msg=([^&#]*)");
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '+') {
      out += ' ';
    } else if (raw[i] == '%' && i + 2 < raw.size()) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// Any answer will do, a 404 too, and it does not show which process gave it; WaitReady checks that
// as well.
bool WaitForServer(int port, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Get(port, "/static/none.css").empty()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Makes this process the parent of descendants whose own parent ends, so that waitpid can reap
// them. Call it before the program that leaves them behind ends.
void CatchOrphans() {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

// The pid must be a child of this process, directly or through CatchOrphans, or Wait cannot reap
// it. The result owns it and kills it at the end if it still runs.
Process Process::Adopt(pid_t pid, const fs::path& dir) {
  Process p;
  p.pid = pid;
  p.dir = dir;
  return p;
}

Process Process::Start(const fs::path& dir, std::vector<std::string> args, std::string exe,
                       fs::path cwd) {
  Process p;
  p.dir = dir;
  if (cwd.empty()) cwd = dir;
  // argv[0] is the program itself. The pointers taken below point into these strings, so args must
  // not change after that.
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Truncated at every start: a second run in the same folder replaces the first one's output, so
  // read that before starting again.
  posix_spawn_file_actions_addopen(&fa, 1, (dir / "stdout.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The error comes back as the result, not in errno. ASSERT cannot be used here, since the
  // function returns a value.
  int rc = posix_spawn(&p.pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  EXPECT_EQ(rc, 0) << "cannot start " << argv[0];
  return p;
}

std::optional<int> Process::Wait(std::chrono::seconds limit) {
  // No child (never started or already reaped): kill(-1) would signal every process we own.
  if (pid <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // An exit gives its own code, and a death by signal gives 128 plus its number: 143 for
    // SIGTERM, which is 15.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Once reaped, the number may be given to another process, so neither Signal nor the
      // destructor may use it again.
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(50ms);
  }
  // Past the limit the child is killed and reaped, and the empty result fails a comparison with
  // exit code 0.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
  return std::nullopt;
}

int Process::Signal(int sig) const {
  return pid > 0 ? kill(pid, sig) : -1;
}

// Ends the child when an ASSERT leaves the test early. A Process local to the test body is
// destroyed before TearDown removes the folder it works in.
Process::~Process() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

void WorkingFolder::SetUp() {
  // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
  char tmpl[] = "/tmp/pos-process-XXXXXX";
  dir_ = mkdtemp(tmpl);
  port_ = FreePort();
}

void WorkingFolder::TearDown() {
  fs::remove_all(dir_);
}

// The password has to be in the environment before a test calls Start, since the child copies it
// then.
void ConsoleFolder::SetUp() {
  WorkingFolder::SetUp();
  ::setenv("POS_ROOT_PASSWORD", kRootPassword, 1);
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
}

void ConsoleFolder::TearDown() {
  ::unsetenv("POS_ROOT_PASSWORD");
  WorkingFolder::TearDown();
}

// The user goes into the form as given, so a space must be written as +. The result is ready to
// use as a Cookie header.
std::string ConsoleFolder::Login(const std::string& user, const std::string& password) {
  Answer login = Send(port_, "POST", "/login", "username=" + user + "&password=" + password);
  EXPECT_EQ(login.status, 302) << login.body;
  return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
}

// Extra is more top-level JSON members, each with its comma in front, or empty.
void WorkingFolder::WriteSetup(const std::string& extra) {
  WriteFile(dir_ / "setup.json", R"({
  "company": {"id": "co-1", "name": "Empresa Prueba", "branch_id": "br-1", "branch_name": "Centro"},
  "terminal": {"id": "t-1", "name": "Caja 1"},
  "server": {"host": "127.0.0.1", "port": )" +
                                     std::to_string(port_) + R"(},
  "local": {"seed_demo_data": true})" +
                                     extra +
                                     R"(
})");
}

// One deadline of 90 s covers both waits, the one for an answer and the one for the banner.
void WorkingFolder::WaitReady(const Process& p) {
  auto deadline = std::chrono::steady_clock::now() + 90s;
  std::string status;
  while (status.empty() && std::chrono::steady_clock::now() < deadline) {
    status = Get(port_, "/static/none.css");
    if (status.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(status, "HTTP/1.1 404 Not Found") << p.Err();
  // The banner comes only once this process holds the port: what answered may be another
  // program that took the port first, and this one then ends.
  while (p.Out().find(kReadyLine) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(p.Out().find(kReadyLine), std::string::npos)
      << "port " << port_ << " answered, but not from this process\n"
      << p.Err();
}

void WorkingFolder::WriteCaf() {
  WriteFile(dir_ / "caf.json", R"({"fecha_carga": "2026-01-01", "folio_inicial": 1,
      "folio_final": 100, "folio_actual": 0, "alerta_folios_pct": 10})");
}

// Returns the first column of each row, with NULL as empty text. Opening read-only means a wrong
// name fails instead of creating a database.
std::vector<std::string> WorkingFolder::Texts(const std::string& db, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2((dir_ / "data" / db).c_str(), &h, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
  } else {
    ADD_FAILURE() << sqlite3_errmsg(h) << ": " << sql;
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

void WorkingFolder::Write(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_ / "data" / db).c_str(), &h, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  // The till may be writing at this moment; this waits up to 5 s for its lock instead of failing
  // at once.
  sqlite3_busy_timeout(h, 5000);
  char* err = nullptr;
  if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    ADD_FAILURE() << (err ? err : "?") << ": " << sql;
  }
  sqlite3_free(err);
  sqlite3_close(h);
}

std::string WorkingFolder::Contents(const std::string& db) {
  std::string out;
  for (const std::string& table :
       Texts(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    std::string fields;
    for (const std::string& c :
         Texts(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid")) {
      // Columns id and name give 'id', "id", 'name', "name": each a JSON key followed by the
      // column it reads.
      fields += (fields.empty() ? "'" : ", '") + c + "', \"" + c + "\"";
    }
    for (const std::string& row :
         Texts(db, "SELECT json_object(" + fields + ") FROM \"" + table + "\"")) {
      out += table + ": " + row + "\n";
    }
  }
  return out;
}

// No row, a failed query and NULL all give -1, apart from a true 0; SUM over an empty table is
// such a NULL.
int64_t WorkingFolder::Count(const std::string& db, const std::string& sql) {
  auto rows = Texts(db, sql);
  return rows.empty() || rows[0].empty() ? -1 : std::stoll(rows[0]);
}

// SQLite removes the -wal and -shm files when the last connection closes properly, so this belongs
// after the till has ended.
void WorkingFolder::ExpectDatabasesClosed() {
  for (const char* db : {"pos-tx.db", "pos-mt.db"}) {
    EXPECT_TRUE(fs::exists(dir_ / "data" / db)) << db;
    EXPECT_FALSE(fs::exists(dir_ / "data" / (std::string(db) + "-wal"))) << db;
    EXPECT_FALSE(fs::exists(dir_ / "data" / (std::string(db) + "-shm"))) << db;
  }
}

}  // namespace pos::process
