// The start of the real executable as the shop's owner meets it: a caf.json or setup.json that
// it refuses is named with the field, what is wrong and what to do, in Spanish, and a till
// whose disk is full still starts and says "disco lleno" where a sale is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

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

// A small file system of its own for the data folder, filled up: the till starts on it and
// says so when a sale cannot be written. Mounting needs root; elsewhere the test is skipped.
class FullDisk : public WorkingFolder {
 protected:
  void SetUp() override {
    WorkingFolder::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    fs::create_directories(dir_ / "data");
    if (mount("tmpfs", (dir_ / "data").c_str(), "tmpfs", 0, "size=48m,mode=0700") != 0) {
      GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2((dir_ / "data").c_str(), MNT_DETACH);
    WorkingFolder::TearDown();
  }
  // Writes a file of zeros into the data folder until the file system refuses, or `leave` bytes
  // are left.
  void Fill(const std::string& name, size_t leave) {
    const fs::space_info space = fs::space(dir_ / "data");
    size_t left = space.available > leave ? space.available - leave : 0;
    std::ofstream out(dir_ / "data" / name, std::ios::binary);
    const std::string block(64 * 1024, '\0');
    while (left > 0 && out) {
      const size_t n = std::min(left, block.size());
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    if (leave == 0) {
      while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
  }
  bool mounted_ = false;
};

TEST_F(FullDisk, ATillWhoseDiskIsFullStartsAndSaysSo) {
  WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"})");
  WriteCaf();
  std::string cookie;
  {
    Process first = Process::Start(dir_);
    WaitReady(first);
    if (HasFatalFailure()) return;
    Answer login = Send(port_, "POST", "/login", "username=Cajero+Prueba&password=1234");
    ASSERT_EQ(login.status, 302) << login.body;
    cookie = "pos-session=" + Find(login.head, "pos-session=([^;\\r\\n]+)");
    Answer shift =
        Send(port_, "POST", "/shift/open", "cashier_id=cashier-001&opening_cash=0", cookie);
    ASSERT_EQ(shift.status, 200);
    ASSERT_EQ(first.Signal(SIGTERM), 0);
    ASSERT_EQ(first.Wait(60s), std::optional<int>(0)) << first.Err();
  }
  // Room only for the databases' shared-memory index, which every start makes afresh.
  Fill("relleno-1", 96 * 1024);
  Process p = Process::Start(dir_);
  WaitReady(p);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Send(port_, "GET", "/pos", "", cookie).status, 200) << p.Err();
  // Not one byte more: the sale is refused in the cashier's words, and the till keeps serving.
  Fill("relleno-2", 0);
  ASSERT_EQ(Send(port_, "POST", "/pos/cart/add", "product_id=prod-003&quantity=1", cookie).status,
            200);
  Answer paid = Send(port_, "POST", "/pos/pay", "payment_method=cash&payment_amount=10000", cookie);
  EXPECT_NE(paid.body.find("disco lleno"), std::string::npos) << paid.body << "\n" << p.Err();
  EXPECT_EQ(paid.body.find("alert-success"), std::string::npos);
  EXPECT_EQ(Send(port_, "GET", "/pos", "", cookie).status, 200);
  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_TRUE(p.Wait(60s));
}

}  // namespace
}  // namespace pos::process
