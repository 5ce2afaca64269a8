#pragma once
// The real `pos` executable in a temporary working folder: writing its setup.json and caf.json,
// starting it, waiting for it, and reading its databases and output afterwards.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pos::process {

namespace fs = std::filesystem;

// The executable built in this tree.
std::string Executable();
// The same till with the promotions' clock read from the file named by POS_CLOCKED_FILE in
// its environment (tests/cmd/pos/clocked_pos_main.cpp).
std::string ClockedExecutable();
std::string ReadFile(const fs::path& p);
void WriteFile(const fs::path& p, const std::string& text);
// A port nobody listens on right now.
int FreePort();
// One whole answer to a request: status code, header block and body (chunked bodies joined).
struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};
// A request on a fresh connection; a POST carries `form` url-encoded. Status 0 when nothing
// answers.
Answer Send(int port, const std::string& method, const std::string& path,
            const std::string& form = "", const std::string& cookie = "");
// A connected loopback socket, or -1.
int Connect(int port);
// A request written as it stands (request line, headers and body) on a fresh connection.
Answer SendRaw(int port, const std::string& request);
// How a request body is framed: with its length, or in chunks of 64 KiB without one (as a
// script that streams its upload sends it).
enum class Framing { kLength, kChunked };
// A multipart POST of text fields and one file field (`file_field` left out when empty).
Answer SendMultipart(int port, const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& fields,
                     const std::string& file_field, const std::string& file_name,
                     const std::string& file_content, const std::string& cookie = "",
                     Framing framing = Framing::kLength);
// A simple product as the owner makes one in the console (its name is its SKU, 9 in stock).
struct ConsoleProduct {
  const char *sku, *category, *price, *tax_rate;
};
// Makes it through the console's form with `admin`'s session; the answer's status (303 when
// made).
int CreateConsoleProduct(int port, const std::string& admin, const ConsoleProduct& product);
// The status line of a GET, or empty when nothing answers.
std::string Get(int port, const std::string& path);
// The first group of `pattern` in `text`, or empty.
std::string Find(const std::string& text, const std::string& pattern);
// `s` as one value of a form body: letters, digits and "-_." as they stand, every other byte
// as %XX.
std::string FormEscape(const std::string& s);
// The `msg` of a redirect's Location, decoded ("+" and percent escapes).
std::string RedirectMessage(const Answer& a);
// The key "Restaurar copia" names the safety copy by whose file in `data`/bk starts with
// "pos-mt-" + `label` ("pre-wipe-" for the copy a wipe takes), or empty.
std::string SafetyCopyKey(const fs::path& data, const std::string& label);
// True once `port` answers HTTP, false after `limit`.
bool WaitForServer(int port, std::chrono::seconds limit);
// Makes this test process the reaper of its children's orphans: a process that one of ours
// starts (a restart's relaunch) becomes our child when its parent ends, so that Adopt can kill
// and reap it.
void CatchOrphans();

struct Process {
  pid_t pid = -1;
  fs::path dir;

  // Runs `exe` (the built executable by default) in `cwd` (default `dir`); output goes to dir.
  static Process Start(const fs::path& dir, std::vector<std::string> args = {},
                       std::string exe = Executable(), fs::path cwd = {});
  // A process that one of ours started and that became ours when its parent ended (see
  // CatchOrphans); killed and reaped as our own children are. `dir` holds its output.
  static Process Adopt(pid_t pid, const fs::path& dir);
  // The exit status, or nullopt when it did not end in time (it is then killed).
  std::optional<int> Wait(std::chrono::seconds limit);
  // kill(2) on the child; -1 without one, never kill(-1), which would reach every process we own.
  int Signal(int sig) const;
  std::string Out() const { return ReadFile(dir / "stdout.txt"); }
  std::string Err() const { return ReadFile(dir / "stderr.txt"); }

  Process() = default;
  Process(Process&& o) noexcept : pid(o.pid), dir(std::move(o.dir)) { o.pid = -1; }
  Process& operator=(Process&&) = delete;
  ~Process();
};

class WorkingFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // setup.json for a demo shop served on port_; `extra` adds top-level members (", ..." form).
  void WriteSetup(const std::string& extra = "");
  void WriteCaf();
  // Fails the test unless `p` answers on port_ within 90 s.
  void WaitReady(const Process& p);
  // The first column of the first row of `sql` on data/`db`, or -1.
  int64_t Count(const std::string& db, const std::string& sql);
  // The first column of every row of `sql` on data/`db`, as text.
  std::vector<std::string> Texts(const std::string& db, const std::string& sql);
  // Runs the statements of `sql` on data/`db` (waiting up to 5 s for a running pos's own
  // writes); a failure fails the test.
  void Write(const std::string& db, const std::string& sql);
  // Every row of every table of data/`db`, one line each ("table: {json}"): two equal texts are
  // the same stored data.
  std::string Contents(const std::string& db);
  // Both databases exist and were closed: SQLite removes the write-ahead log and the shared
  // memory file when the last connection closes cleanly.
  void ExpectDatabasesClosed();

  fs::path dir_;
  int port_ = 0;
};

// A working folder whose root password comes from the environment and whose test cashier has
// the PIN 1234: the console's process tests sign in as either.
class ConsoleFolder : public WorkingFolder {
 protected:
  static constexpr char kRootPassword[] = "clave-raiz-de-prueba";
  void SetUp() override;
  void TearDown() override;
  // The session cookie of a login that must succeed.
  std::string Login(const std::string& user, const std::string& password);
};

}  // namespace pos::process
