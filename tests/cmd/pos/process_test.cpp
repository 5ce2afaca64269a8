// The real executable in a temporary working folder: start-up, banner, a clean end on SIGTERM
// with both databases closed, and the failures that end a start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "cmd/pos/pos_process.h"

namespace {

using namespace pos::process;
using namespace std::chrono_literals;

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

}  // namespace
