/*
 * Runs the update command from start to finish against a local publisher and a dummy executable in
 * a temporary folder. The fixture writes a setup.json pointing at the publisher's manifest, and
 * `RunCommand` reports through the text in `out` and its returned status. Each test compares those
 * with the wanted lines, then reads the executable back to see whether it was replaced.
 */
#include "platform/update/command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fake_publisher.h"

namespace pos::update {
namespace {

using testing::FakePublisher;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kOldBuild = "old build";

class UpdateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options.setup_path = dir.File("setup.json");
    options.version = "202607v1.10";
    options.apply.exe_path = dir.File("pos");
    WriteFile(options.apply.exe_path, kOldBuild, 0755);
    WriteSetup(publisher.URL("/manifest.json"));
  }
  // The address is written with blanks around it, so an install through this file also shows that
  // they are trimmed. Called with "", it leaves a value of blanks only, which must count as not
  // configured.
  void WriteSetup(const std::string& url) {
    // Background updates off: the command does not look at that key.
    WriteFile(options.setup_path,
              R"({"company":{"id":"c1"},"branch":{"id":"b1"},"terminal":{"id":"t1"},)"
              R"("update":{"enabled":false,"manifest_url":"  )" +
                  url + R"( "}})",
              0644);
  }

  FakePublisher publisher;
  TempDir dir;
  CommandOptions options;
  std::ostringstream out;
};

TEST_F(UpdateCommandTest, InstallsThePublishedBuild) {
  publisher.Publish("202608v2.0");
  auto st = RunCommand(options, out);
  ASSERT_TRUE(st) << st.error().Message();
  const std::string& exe = options.apply.exe_path;
  EXPECT_EQ(ReadFile(exe), publisher.Binary());
  EXPECT_EQ(out.str(),
            "Actualizando 202607v1.10 → 202608v2.0 ...\n"
            "Binario actualizado. Reinicie el POS para usar la nueva versión\n"
            "(servicio: " +
                exe + " service stop && " + exe + " service start)\n");
}

TEST_F(UpdateCommandTest, NothingToInstall) {
  publisher.Publish("202607v1.10");
  auto st = RunCommand(options, out);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(out.str(), "Ya está en la última versión publicada (202607v1.10).\n");
  EXPECT_EQ(ReadFile(options.apply.exe_path), kOldBuild);
}

TEST_F(UpdateCommandTest, FatalLines) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string want_prefix;
  };
  const Case cases[] = {
      {"no address", [&] { WriteSetup(""); },
       "[update] update.manifest_url no está configurado en setup.json"},
      {"development build", [&] { options.version = "dev"; },
       "[update] Compilación de desarrollo (versión \"dev\"): actualización deshabilitada"},
      {"manifest missing", [&] { WriteSetup(publisher.URL("/missing")); },
       "[update] Error consultando manifiesto: manifiesto " + publisher.URL("/missing") +
           ": HTTP 404"},
      {"digest mismatch",
       [&] {
         // The text `"sha256":"` is 10 characters long, so adding 10 to its position lands on the
         // first digit of the digest. Four digits become 0000 while the length stays right, so the
         // manifest still parses and only the comparison after the download fails.
         std::string m = publisher.ManifestFor("202608v2.0");
         publisher.SetManifest(m.replace(m.find("\"sha256\":\"") + 10, 4, "0000"));
       },
       "[update] Error aplicando actualización: SHA-256 no coincide"},
      {"unreadable setup.json", [&] { WriteFile(options.setup_path, "{", 0644); },
       "[update] Error cargando setup.json: "},
  };
  for (const auto& c : cases) {
    // Puts the version, setup.json and executable back, because an arrange step changes them:
    // without this, "dev" would leak into the later cases. Each arrange step runs after this and
    // after `Publish`, so that its change wins.
    SetUp();
    publisher.Publish("202608v2.0");
    c.arrange();
    out.str("");
    auto st = RunCommand(options, out);
    ASSERT_FALSE(st) << c.name;
    // Only the start is compared, since some messages end in details such as digests or the
    // parser's own text.
    EXPECT_TRUE(st.error().Message().starts_with(c.want_prefix))
        << c.name << ": " << st.error().Message();
    EXPECT_EQ(ReadFile(options.apply.exe_path), kOldBuild) << c.name;
  }
}

}  // namespace
}  // namespace pos::update
