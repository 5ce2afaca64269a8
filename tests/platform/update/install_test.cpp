/*
 * Exercises `Apply`, which downloads a build, checks its size and digest and swaps it in for the
 * executable, and `CleanupOldBinary`, which removes what the swap leaves. The download passes
 * through a `.new` file beside the executable, and the replaced build stays as `.old`. Successful
 * runs check all three paths. Refused, cut, oversized and cancelled runs must leave the executable
 * as it was, with neither neighbour present.
 */
#include "platform/update/install.h"

#include <gtest/gtest.h>

#include <thread>

#include "crypto/crypto.h"
#include "fake_publisher.h"

namespace pos::update {
namespace {

using testing::FakePublisher;
using testing::FileExists;
using testing::FileMode;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Split for the same reason as any hex escape followed by a hex digit: `\x7fE` would be read as
// one escape.
const std::string kOldBuild =
    "\x7f"
    "ELF old build";

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = dir.File("pos");
    WriteFile(exe, kOldBuild, 0755);
    options.exe_path = exe;
  }

  // The digest is that of the published binary whatever `path` serves, so a test that wants a
  // mismatch overwrites it. A `size` of 0 stands for a manifest that declares none.
  Manifest ManifestFor(const std::string& path, int64_t size) {
    Manifest m;
    m.version = "202608v2.0";
    m.url = publisher.URL(path);
    m.sha256 = crypto::Sha256Hex(publisher.Binary());
    m.size = size;
    return m;
  }
  int64_t BinarySize() const { return static_cast<int64_t>(publisher.Binary().size()); }

  // The running build is still in place and nothing of the attempt is left.
  void ExpectUntouched() {
    EXPECT_EQ(ReadFile(exe), kOldBuild);
    EXPECT_EQ(FileMode(exe), 0755u);
    // `.new` would be an unfinished download, and `.old` would mean that the swap had already
    // begun.
    EXPECT_FALSE(FileExists(exe + ".new"));
    EXPECT_FALSE(FileExists(exe + ".old"));
  }

  FakePublisher publisher;
  httpclient::Client client;
  TempDir dir;
  std::string exe;
  ApplyOptions options;
};

TEST_F(ApplyTest, InstallsTheNewBuildAndKeepsTheOldOneAside) {
  struct Case {
    const char* name;
    const char* path;
    bool declare_size;
  };
  for (const Case& c :
       {Case{"declared size", "/pos.bin", true}, Case{"no size, no length", "/pos-chunked", false},
        Case{"through a redirect", "/moved", true}}) {
    // The previous round left the new build here, so the old one is put back; otherwise the
    // comparison of `.old` below would fail.
    WriteFile(exe, kOldBuild, 0755);
    auto st = Apply(client, ManifestFor(c.path, c.declare_size ? BinarySize() : 0), options);
    ASSERT_TRUE(st) << c.name << ": " << st.error().Message();
    EXPECT_EQ(ReadFile(exe), publisher.Binary()) << c.name;
    EXPECT_EQ(FileMode(exe), 0755u) << c.name;
    EXPECT_EQ(ReadFile(exe + ".old"), kOldBuild) << c.name;
    EXPECT_FALSE(FileExists(exe + ".new")) << c.name;
  }
}

TEST_F(ApplyTest, DigestIsComparedWithoutCaseOrBlanks) {
  Manifest m = ManifestFor("/pos.bin", BinarySize());
  // The cast to unsigned char matters because `toupper` is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char& ch : m.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  m.sha256 = "  " + m.sha256 + "\n";
  auto st = Apply(client, m, options);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(ReadFile(exe), publisher.Binary());
}

TEST_F(ApplyTest, RefusedDownloadsLeaveTheRunningBuildInPlace) {
  const std::string digest = crypto::Sha256Hex(publisher.Binary());
  // A well-formed digest of other bytes, so the refusal comes from the comparison and not from its
  // format.
  const std::string wrong = crypto::Sha256Hex("another build");
  const int64_t n = BinarySize();
  struct Case {
    const char* name;
    const char* path;
    int64_t size;
    std::string sha256;
    std::string want;  // the error's text
  };
  const std::string download = "descargando " + publisher.URL("");
  // With n = 100015, declaring 100025 lets the whole download through and fails on the count
  // afterwards, while declaring 100005 stops it as it goes over. That is why the errors found
  // during the download start with "descargando" and the address, and those found after it do not.
  const Case cases[] = {
      {"wrong digest", "/pos.bin", n, wrong,
       "SHA-256 no coincide (descargado " + digest + ", manifiesto " + wrong + ")"},
      {"wrong digest without size", "/pos.bin", 0, wrong,
       "SHA-256 no coincide (descargado " + digest + ", manifiesto " + wrong + ")"},
      {"shorter than declared", "/pos.bin", n + 10, digest,
       "tamaño descargado " + std::to_string(n) + " no coincide con manifiesto " +
           std::to_string(n + 10)},
      {"longer than declared", "/pos.bin", n - 10, digest,
       download + "/pos.bin: el archivo supera el tamaño declarado en el manifiesto (" +
           std::to_string(n - 10) + " bytes)"},
      {"longer than declared, no length", "/pos-chunked", n - 10, digest,
       download + "/pos-chunked: el archivo supera el tamaño declarado en el manifiesto (" +
           std::to_string(n - 10) + " bytes)"},
      {"not found", "/missing", n, digest, download + "/missing: HTTP 404"},
      {"redirect to plain http", "/moved-out", n, digest,
       download + "/moved-out: la dirección http://updates.example.com/pos.bin no usa https"},
  };
  // The cases can share one executable because a refusal must change nothing; `ExpectUntouched`
  // confirms that before the next one starts.
  for (const auto& c : cases) {
    Manifest m = ManifestFor(c.path, c.size);
    m.sha256 = c.sha256;
    auto st = Apply(client, m, options);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Message(), c.want) << c.name;
    ExpectUntouched();
  }
}

TEST_F(ApplyTest, InterruptedDownloadLeavesTheRunningBuildInPlace) {
  auto st = Apply(client, ManifestFor("/pos-cut", BinarySize()), options);
  ASSERT_FALSE(st);
  // The text after the address comes from the HTTP client, so only the beginning is fixed.
  EXPECT_TRUE(st.error().Message().starts_with("descargando " + publisher.URL("/pos-cut") + ": "))
      << st.error().Message();
  ExpectUntouched();

  // The same without a declared size: the cut is still a failure, not a short file.
  auto unsized = Apply(client, ManifestFor("/pos-cut", 0), options);
  ASSERT_FALSE(unsized);
  ExpectUntouched();
}

TEST_F(ApplyTest, UnsizedDownloadIsCapped) {
  // The chunked route announces no length, so the excess can only be noticed by counting bytes as
  // they arrive. Its first piece of 8192 bytes is already over 4096.
  options.max_unsized_bytes = 4096;
  auto st = Apply(client, ManifestFor("/pos-chunked", 0), options);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "descargando " + publisher.URL("/pos-chunked") +
                                      ": el archivo supera el máximo de 4096 bytes");
  ExpectUntouched();
}

TEST_F(ApplyTest, CancelStopsAStalledDownload) {
  CancelToken cancel;
  // Cancels from a second thread because `Apply` blocks this one. Waiting for the first bytes
  // makes sure that a running transfer is interrupted, not one that has yet to start.
  std::thread canceller([&] {
    while (!publisher.StallStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel.Cancel();
  });
  auto st = Apply(client, ManifestFor("/pos-stall", BinarySize()), options, cancel);
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  canceller.join();
  ASSERT_FALSE(st);
  // Callers can still recognise a cancellation by its kind, without comparing message texts.
  EXPECT_TRUE(st.error().Is(httpclient::ErrCanceled())) << st.error().Message();
  ExpectUntouched();
}

TEST_F(ApplyTest, PlainHttpDownloadIsRefusedBeforeAnyRequest) {
  const std::string port = std::to_string(publisher.http().Port());
  Manifest m = ManifestFor("/pos.bin", BinarySize());
  // The scheme is plain http and the host is not the loopback address the other tests download
  // from. The port is the publisher's own, so that a request let through could show up in `Hits`.
  m.url = "http://0.0.0.0:" + port + "/pos.bin";
  auto st = Apply(client, m, options);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "la dirección " + m.url + " no usa https");
  EXPECT_EQ(publisher.Hits("/pos.bin"), 0u);
  ExpectUntouched();
}

TEST_F(ApplyTest, LeftoverNewFileIsReplacedAndAnOldOneOverwritten) {
  // The earlier half must be discarded, not continued: the installed file has to equal the
  // published binary byte for byte.
  WriteFile(exe + ".new", "half of an earlier attempt", 0600);
  // Only one previous build is kept, so this one gives way to the build being replaced now.
  WriteFile(exe + ".old", "two builds ago", 0755);
  auto st = Apply(client, ManifestFor("/pos.bin", BinarySize()), options);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(ReadFile(exe), publisher.Binary());
  EXPECT_EQ(ReadFile(exe + ".old"), kOldBuild);
  EXPECT_FALSE(FileExists(exe + ".new"));
}

TEST(CleanupOldBinaryTest, RemovesOnlyTheLeftoverOfTheLastSwap) {
  TempDir dir;
  const std::string exe = dir.File("pos");
  WriteFile(exe, "current", 0755);
  WriteFile(exe + ".old", "previous", 0755);
  CleanupOldBinary(exe);
  EXPECT_FALSE(FileExists(exe + ".old"));
  EXPECT_EQ(ReadFile(exe), "current");
  CleanupOldBinary(exe);  // nothing left to remove: no complaint
  EXPECT_EQ(ReadFile(exe), "current");
}

}  // namespace
}  // namespace pos::update
