// A published build installed on a running till, through the real executable: the console
// applies it, or the `update` command installs it and the console's restart follows. Either way
// the till must answer again on its port, running the file that now stands at its own path,
// and the start that follows the swap removes pos.old. A loopback publisher serves the manifest
// and, as the new build, a copy of this tree's executable.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "crypto/crypto.h"
#include "fakes/fake_http_server.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;

constexpr char kPublished[] = "202607v1.11";

std::string FileSha256Hex(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  crypto::Sha256Hasher hasher;
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    hasher.Update(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
  }
  return crypto::HexEncode(hasher.Final());
}

class UpdateFolder : public ConsoleFolder {
 protected:
  void SetUp() override {
    ConsoleFolder::SetUp();
    CatchOrphans();
    // The till runs from its own copy: the installation replaces that file, never the build's.
    exe_ = dir_ / "pos";
    fs::copy_file(Executable(), exe_);
    Publish(Executable());
    ASSERT_TRUE(publisher_.Start());
    WriteSetup(R"(, "auth": {"test_cashier_pin": "1234"}, "update": {"manifest_url": ")" +
               publisher_.BaseURL() + R"(/manifest.json"})");
  }

  void TearDown() override {
    publisher_.Stop();
    ConsoleFolder::TearDown();
  }

  // /manifest.json announces kPublished, /pos streams `build` (hundreds of megabytes in a
  // sanitized build, so it is read in pieces, never held whole).
  void Publish(const fs::path& build) {
    const auto size = fs::file_size(build);
    const std::string digest = FileSha256Hex(build);
    // The address is known once the publisher has started, after its routes are set.
    publisher_.Get("/manifest.json", [this, digest, size](const httplib::Request&,
                                                          httplib::Response& res) {
      res.set_content(
          fmt::format(
              R"({{"version":"{}","channel":"production","url":"{}/pos","sha256":"{}","size":{},)"
              R"("published_at":"2026-07-10"}})",
              kPublished, publisher_.BaseURL(), digest, size),
          "application/json");
    });
    publisher_.Get("/pos", [build, size](const httplib::Request&, httplib::Response& res) {
      auto in = std::make_shared<std::ifstream>(build, std::ios::binary);
      res.set_content_provider(size, "application/octet-stream",
                               [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::vector<char> buf(std::min<size_t>(length, 1 << 20));
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                 return in->gcount() > 0 &&
                                        sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                               });
    });
  }

  // Waits for `old` to end and takes over the process it relaunched, which must answer on the
  // same port from the file now at the till's path, with the previous build's leftover gone.
  Process ExpectRelaunched(Process& old) {
    auto code = old.Wait(90s);
    EXPECT_EQ(code, 0) << old.Err();
    const std::string pid = Find(old.Err(), "\\[update\\] Nuevo proceso lanzado \\(pid (\\d+)\\)");
    if (pid.empty()) {
      ADD_FAILURE() << "no relaunch logged:\n" << old.Err();
      return Process();
    }
    Process relaunched = Process::Adopt(std::stoi(pid), dir_);
    WaitReady(relaunched);
    EXPECT_EQ(old.Err().find("No se pudo relanzar"), std::string::npos) << old.Err();
    EXPECT_FALSE(fs::exists(dir_ / "pos.old")) << "the start after the swap keeps pos.old";

    // The running image is the file at the till's path, not the replaced one.
    const std::string image = "/proc/" + pid + "/exe";
    EXPECT_EQ(fs::read_symlink(image), exe_);
    struct stat running {
    }, installed{};
    EXPECT_EQ(::stat(image.c_str(), &running), 0);
    EXPECT_EQ(::stat(exe_.c_str(), &installed), 0);
    EXPECT_EQ(running.st_ino, installed.st_ino);
    return relaunched;
  }

  // The relaunched till works and stops cleanly on a termination signal.
  void ExpectServesAndStops(Process& relaunched) {
    const std::string cookie = Login("root", kRootPassword);
    EXPECT_EQ(Send(port_, "GET", "/admin?section=update", "", cookie).status, 200);
    ASSERT_EQ(relaunched.Signal(SIGTERM), 0);
    auto code = relaunched.Wait(60s);
    ASSERT_TRUE(code) << "the relaunched till did not stop";
    EXPECT_EQ(*code, 0) << relaunched.Err();
    ExpectDatabasesClosed();
  }

  fs::path exe_;
  fakes::FakeHttpServer publisher_;
};

TEST_F(UpdateFolder, AnUpdateAppliedFromTheConsoleEndsWithTheNewBuildServing) {
  Process till = Process::Start(dir_, {}, exe_);
  WaitReady(till);
  if (HasFatalFailure()) return;

  const std::string cookie = Login("root", kRootPassword);
  Answer apply = Send(port_, "POST", "/admin/update/apply", "", cookie);
  ASSERT_EQ(apply.status, 303) << apply.body;
  EXPECT_EQ(RedirectMessage(apply), std::string("Actualización a ") + kPublished +
                                        " instalada: el POS se está reiniciando, recargue esta "
                                        "página en unos segundos");
  EXPECT_EQ(publisher_.RequestsTo("/pos").size(), 1u);

  Process relaunched = ExpectRelaunched(till);
  if (HasFailure()) return;
  ExpectServesAndStops(relaunched);
}

TEST_F(UpdateFolder, TheConsoleRestartAfterTheUpdateCommandStartsTheInstalledBuild) {
  Process till = Process::Start(dir_, {}, exe_);
  WaitReady(till);
  if (HasFatalFailure()) return;

  // The command runs beside the serving till, from the same file, and only swaps it.
  const fs::path command_out = dir_ / "update-command";
  fs::create_directory(command_out);
  Process command = Process::Start(command_out, {"update"}, exe_, dir_);
  auto code = command.Wait(300s);
  ASSERT_TRUE(code) << "pos update did not end";
  ASSERT_EQ(*code, 0) << command.Err();
  EXPECT_NE(command.Out().find("Binario actualizado. Reinicie el POS para usar la nueva versión"),
            std::string::npos)
      << command.Out();
  EXPECT_TRUE(fs::exists(dir_ / "pos.old"));
  EXPECT_EQ(Get(port_, "/static/none.css"), "HTTP/1.1 404 Not Found") << "the till went down";

  const std::string cookie = Login("root", kRootPassword);
  Answer restart = Send(port_, "POST", "/admin/system/restart", "", cookie);
  ASSERT_EQ(restart.status, 303) << restart.body;
  EXPECT_EQ(RedirectMessage(restart), "Reiniciando el POS: recargue esta página en unos segundos");

  Process relaunched = ExpectRelaunched(till);
  if (HasFailure()) return;
  ExpectServesAndStops(relaunched);
}

}  // namespace
}  // namespace pos::process
