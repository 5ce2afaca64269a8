// The start of the real executable as the shop's owner meets it: a caf.json or setup.json that
// it refuses is named with the field, what is wrong and what to do, in Spanish; a till starts
// whatever its disk holds (full, with caf.json behind its sales, or a database another program
// holds) and says "disco lleno" from the start while there is no room.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fstream>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

constexpr char kGoodCaf[] = R"({"fecha_carga": "2026-01-01", "folio_inicial": 1,
  "folio_final": 1000, "folio_actual": 0, "alerta_folios_pct": 10})";

// What the log says after "Error: " on its last such line, up to the end of that line.
std::string Refusal(const std::string& log) {
  const size_t at = log.rfind("Error: ");
  if (at == std::string::npos) return "";
  return log.substr(at, log.find('\n', at) - at);
}

TEST_F(WorkingFolder, RefusedSideFilesAreNamedInTheOwnersWords) {
  const std::string setup_of = [&] {
    WriteSetup();
    return ReadFile(dir_ / "setup.json");
  }();
  struct Case {
    const char* name;
    std::string setup;      // setup.json as written (the demo shop's when empty)
    std::string caf;        // caf.json as written (a good range when empty)
    std::string last_good;  // caf.json.last-good, none when empty
    std::string refusal;
  };
  const std::string kCafEnd = ": corrija el archivo o cargue un nuevo rango";
  const std::string kSetupEnd = ": corrija el archivo";
  const std::string kCaf = "Error: no se pudo iniciar: caf.json: ";
  const Case cases[] = {
      {"folio_actual past the range", "",
       R"({"folio_inicial": 1, "folio_final": 1000, "folio_actual": 2000})", "",
       kCaf + "folio_actual 2000 está fuera del rango 1-1000" + kCafEnd},
      {"a range that ends before it starts", "",
       R"({"folio_inicial": 500, "folio_final": 100, "folio_actual": 0})", "",
       kCaf + "folio_final 100 es menor que folio_inicial 500" + kCafEnd},
      {"a range of eleven digits", "",
       R"({"folio_inicial": 1, "folio_final": 20000000000, "folio_actual": 0})", "",
       kCaf + "los folios van de 1 a 10.000.000.000 (diez dígitos como máximo)" + kCafEnd},
      {"a number written as text", "", R"({"folio_inicial": "1", "folio_final": 1000})", "",
       kCaf + "se esperaba un número entero en «folio_inicial», no un texto" + kCafEnd},
      {"a mistyped edit", "", "{\"folio_inicial\": 1,, \"folio_final\": 1000}", "",
       kCaf + "línea 1, columna 21: se esperaba el nombre de un campo entre comillas, no «,»" +
           kCafEnd},
      {"a bad copy beside it", "",
       R"({"folio_inicial": 1, "folio_final": 1000, "folio_actual": 2000})",
       R"({"folio_inicial": 9, "folio_final": 1, "folio_actual": 0})",
       kCaf +
           "folio_actual 2000 está fuera del rango 1-1000 (y su copia caf.json.last-good: "
           "folio_final 1 es menor que folio_inicial 9)" +
           kCafEnd},
      {"setup.json without a company", "{}", "", "",
       "Error: setup.json: company.id está vacío (el identificador de la empresa)" + kSetupEnd},
      {"setup.json with a port as text",
       R"({"company": {"id": "co-1", "branch_id": "br-1"}, "terminal": {"id": "t-1"},
  "server": {"port": "8080"}})",
       "", "",
       "Error: setup.json: se esperaba un número entero en «server.port», no un texto" + kSetupEnd},
      {"setup.json cut short", R"({"company": {"id": "co-1")", "", "",
       "Error: setup.json: línea 1, columna 26: el documento termina antes de tiempo (se "
       "esperaba «,» o «}»)" +
           kSetupEnd},
      {"a till's id with a zero-width space",
       R"({"company": {"id": "co-1", "branch_id": "br-1"}, "terminal": {"id": "caja-1\u200b"}})",
       "", "",
       "Error: setup.json: terminal.id \"caja-1\u200b\" tiene caracteres no permitidos en su "
       "nombre: el servidor central rechazaría sus ventas" +
           kSetupEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "caf.json.last-good");
    WriteFile(dir_ / "setup.json", c.setup.empty() ? setup_of : c.setup);
    WriteFile(dir_ / "caf.json", c.caf.empty() ? kGoodCaf : c.caf);
    if (!c.last_good.empty()) WriteFile(dir_ / "caf.json.last-good", c.last_good);
    Process p = Process::Start(dir_);
    auto code = p.Wait(90s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1);
    const std::string log = p.Err();
    EXPECT_EQ(Refusal(log), c.refusal) << log;
    // No English of the program's wiring nor of the C library.
    for (const char* word : {"registering module", "parsing", "validating", "required",
                             "No such file", "loading", "creating"}) {
      EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
    }
    // The refused file is left as the owner wrote it.
    if (!c.caf.empty()) {
      EXPECT_EQ(ReadFile(dir_ / "caf.json"), c.caf);
    }
  }
}

// A small file system of its own for the till's folder (caf.json, setup.json and the
// databases), filled to its last byte. The output of the process stays outside it. Where no
// file system can be mounted (no root, no privilege) the test is skipped and says why.
class FullDisk : public WorkingFolder {
 protected:
  static constexpr char kRootPassword[] = "clave-raiz-de-prueba";
  void SetUp() override {
    WorkingFolder::SetUp();
    till_ = dir_ / "till";
    fs::create_directories(till_);
    if (mount("tmpfs", till_.c_str(), "tmpfs", 0, "size=32m,mode=0700") != 0) {
      GTEST_SKIP() << "no se puede montar un tmpfs propio aquí (" << std::strerror(errno)
                   << "): el inicio con el disco lleno no se prueba en esta máquina";
    }
    mounted_ = true;
    ::setenv("POS_ROOT_PASSWORD", kRootPassword, 1);
    // The harness reads the databases under dir_/data.
    fs::create_directories(till_ / "data");
    fs::create_directory_symlink(till_ / "data", dir_ / "data");
    WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
    fs::copy_file(dir_ / "setup.json", till_ / "setup.json");
    fs::remove(dir_ / "setup.json");
    WriteFile(till_ / "caf.json", kGoodCaf);
  }
  void TearDown() override {
    ::unsetenv("POS_ROOT_PASSWORD");
    if (mounted_) umount2(till_.c_str(), MNT_DETACH);
    WorkingFolder::TearDown();
  }
  Process Start() { return Process::Start(dir_, {}, Executable(), till_); }
  // Writes zeros into the till's folder until the file system refuses one more byte.
  void Fill(const std::string& name) {
    std::ofstream out(till_ / name, std::ios::binary);
    const std::string block(64 * 1024, '\0');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    out.close();
    // What a block left: the last bytes one at a time.
    FILE* f = std::fopen((till_ / name).c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fputc(0, f) != EOF) {
    }
    std::fclose(f);
    ASSERT_EQ(fs::space(till_).available, 0u);
  }
  std::string Login(const std::string& user, const std::string& password) {
    Answer login = Send(port_, "POST", "/login", "username=" + user + "&password=" + password);
    EXPECT_EQ(login.status, 302) << login.body;
    return "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
  }
  Answer Sell(const std::string& cookie) {
    Send(port_, "POST", "/pos/cart/add", "product_id=prod-002&quantity=1", cookie);
    // Enough for a cart that still holds a refused sale's line.
    return Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=5000", cookie);
  }
  std::string FolioActual() {
    return Find(ReadFile(till_ / "caf.json"), "\"folio_actual\": (\\d+)");
  }
  fs::path till_;
  bool mounted_ = false;
};

TEST_F(FullDisk, ATillStartsOnAFullDiskWithCafJsonBehindItsSales) {
  std::string cashier, root;
  {
    Process first = Start();
    WaitReady(first);
    if (HasFatalFailure()) return;
    cashier = Login("Cajero+Prueba", "1234");
    root = Login("root", kRootPassword);
    Answer shift =
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cashier);
    ASSERT_EQ(shift.status, 200);
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(Sell(cashier).body.find("alert-success"), std::string::npos) << first.Err();
    }
    // Everything in the database files, the logs emptied: the next start has no room to lean on.
    Write("pos-tx.db", "PRAGMA wal_checkpoint(TRUNCATE)");
    Write("pos-mt.db", "PRAGMA wal_checkpoint(TRUNCATE)");
    // Killed, as a till is when its power goes: the databases' shared-memory index stays.
    ASSERT_EQ(first.Signal(SIGKILL), 0);
    ASSERT_TRUE(first.Wait(60s));
  }
  // The two sales are stored; caf.json was left behind them (a kill between a sale's commit and
  // the file's write does the same).
  ASSERT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 2);
  WriteFile(till_ / "caf.json", kGoodCaf);
  ASSERT_NO_FATAL_FAILURE(Fill("relleno"));

  Process p = Start();
  WaitReady(p);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Refusal(p.Err()), "") << p.Err();
  // Told from the start, on the selling page and in the console, before any sale is tried.
  Answer page = Send(port_, "GET", "/pos", "", cashier);
  EXPECT_EQ(page.status, 200) << p.Err();
  EXPECT_NE(page.body.find("disco lleno"), std::string::npos) << page.body;
  Answer console = Send(port_, "GET", "/admin", "", root);
  EXPECT_EQ(console.status, 200);
  EXPECT_NE(console.body.find("disco lleno"), std::string::npos);
  // A sale is refused in the cashier's words, and nothing is stored.
  Answer refused = Sell(cashier);
  EXPECT_NE(refused.body.find("disco lleno"), std::string::npos) << refused.body << p.Err();
  EXPECT_EQ(refused.body.find("alert-success"), std::string::npos);
  EXPECT_EQ(Count("pos-tx.db", "SELECT COUNT(*) FROM sales"), 2);

  // Space is back: the notice goes, the next sale is stored after the stored folios and
  // caf.json catches up with it.
  fs::remove(till_ / "relleno");
  page = Send(port_, "GET", "/pos", "", cashier);
  EXPECT_EQ(page.body.find("disco lleno"), std::string::npos);
  console = Send(port_, "GET", "/admin", "", root);
  EXPECT_EQ(console.body.find("disco lleno"), std::string::npos);
  Answer sold = Sell(cashier);
  EXPECT_NE(sold.body.find("alert-success"), std::string::npos) << sold.body << p.Err();
  EXPECT_EQ(Texts("pos-tx.db", "SELECT folio_number FROM sales ORDER BY folio_number"),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(FolioActual(), "3");
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(60s), std::optional<int>(0)) << p.Err();
}

// Another program holding a write lock on the master database does not stop a start that has
// nothing to change there: the start checks first and writes only what is missing.
TEST_F(WorkingFolder, ATillStartsWhileAnotherProgramHoldsTheProductDatabase) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  {
    Process first = Process::Start(dir_);
    WaitReady(first);
    if (HasFatalFailure()) return;
    ASSERT_EQ(first.Signal(SIGTERM), 0);
    ASSERT_EQ(first.Wait(60s), std::optional<int>(0)) << first.Err();
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_ / "data" / "pos-mt.db").c_str(), &other, SQLITE_OPEN_READWRITE,
                            nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  Process p = Process::Start(dir_);
  WaitReady(p);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  if (HasFatalFailure()) return;
  EXPECT_EQ(p.Err().find("database is locked"), std::string::npos) << p.Err();
  EXPECT_EQ(p.Err().find("seed"), std::string::npos) << p.Err();
  EXPECT_EQ(Send(port_, "GET", "/login").status, 200);
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(60s), std::optional<int>(0)) << p.Err();
}

}  // namespace
}  // namespace pos::process
