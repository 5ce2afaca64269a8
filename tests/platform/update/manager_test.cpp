/*
 * Tests the update manager in three ways: checks and installs on demand, the background loop one
 * tick at a time, and the loop running by itself. The manager reaches its surroundings through
 * callbacks for settings, open shifts, restart and time, which the fixture answers from its own
 * fields. Most loop tests move a fake clock and call `Tick`, so hours pass without waiting.
 * Outcomes are read from the returned status, the log, the publisher's request counts and the
 * executable on disk.
 */
#include "platform/update/manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/log.h"
#include "fake_publisher.h"

namespace pos::update {
namespace {

using testing::FakeClock;
using testing::FakePublisher;
using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kOldBuild = "old build";

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = dir.File("pos");
    WriteFile(exe, kOldBuild, 0755);
    settings.enabled = true;
    settings.manifest_url = publisher.URL("/manifest.json");
  }

  // The callbacks capture the fixture, so the manager must not outlive it. A restart is only
  // counted, which lets the test go on and check that it was asked for once.
  std::unique_ptr<Manager> NewManager(const std::string& version = "202607v1.10") {
    ManagerOptions o;
    o.current_version = version;
    // Hands out a copy under the lock, since a manager on its own thread may ask at any moment.
    // Settings come through a call and not as a fixed value, so a test can change them between two
    // checks.
    o.settings = [this] {
      std::lock_guard lock(mu);
      return settings;
    };
    o.busy = [this] { return busy.load(); };
    o.restart = [this] { restarts.fetch_add(1); };
    o.now = [this] { return clock.Now(); };
    // Points the installation at the dummy file in the temporary folder, not at the test program.
    o.apply.exe_path = exe;
    return std::make_unique<Manager>(std::move(o));
  }

  FakePublisher publisher;
  TempDir dir;
  std::string exe;
  FakeClock clock;
  std::mutex mu;
  Settings settings;
  std::atomic<bool> busy{false};
  std::atomic<int> restarts{0};
};

TEST_F(ManagerTest, CheckRecordsEachOutcome) {
  auto m = NewManager();
  EXPECT_TRUE(m->GetStatus().last_check.IsZero());

  publisher.Publish("202608v2.0");
  Outcome first = m->CheckNow();
  ASSERT_FALSE(first.error) << first.error->Message();
  EXPECT_EQ(first.status.current_version, "202607v1.10");
  EXPECT_EQ(first.status.latest_version, "202608v2.0");
  EXPECT_EQ(first.status.published_at, "2026-07-03");
  EXPECT_TRUE(first.status.available);
  EXPECT_EQ(first.status.last_check, clock.Now());

  // A failed check keeps the manifest read before and shows its error.
  clock.Advance(Duration::Minutes(5));
  publisher.SetManifest("not json");
  Outcome second = m->CheckNow();
  ASSERT_TRUE(second.error);
  // The clock has moved five minutes since the first check, so this shows that a failed check is
  // stamped too.
  EXPECT_EQ(second.status.last_check, clock.Now());
  EXPECT_EQ(second.status.latest_version, "202608v2.0");
  EXPECT_EQ(second.status.last_error, second.error->Message());

  // Background updates switched off do not stop a check on demand; a missing address does.
  settings.enabled = false;
  publisher.Publish("202607v1.10");
  Outcome third = m->CheckNow();
  ASSERT_FALSE(third.error);
  EXPECT_FALSE(third.status.available);
  // A successful check clears the error left by the one before.
  EXPECT_EQ(third.status.last_error, "");
  settings.manifest_url = "  ";
  Outcome fourth = m->CheckNow();
  ASSERT_TRUE(fourth.error);
  EXPECT_EQ(fourth.error->Message(), "la URL del manifiesto no está configurada");
}

TEST_F(ManagerTest, ApplyNowInstallsOnceAndAsksForTheRestart) {
  publisher.Publish("202608v2.0");
  auto m = NewManager();
  log::Capture logs;
  Outcome applied = m->ApplyNow();
  ASSERT_FALSE(applied.error) << applied.error->Message();
  EXPECT_TRUE(applied.status.applied);
  EXPECT_EQ(ReadFile(exe), publisher.Binary());
  EXPECT_EQ(restarts.load(), 1);
  EXPECT_TRUE(logs.Contains("[update] Binario 202608v2.0 instalado; reiniciando para aplicar"));

  // Once a build is installed the manager stays closed to further installs, since the process is
  // expected to restart. A second request is refused and asks for no second restart.
  Outcome again = m->ApplyNow();
  ASSERT_TRUE(again.error);
  EXPECT_EQ(again.error->Message(), "ya hay una actualización en curso");
  EXPECT_EQ(restarts.load(), 1);
}

TEST_F(ManagerTest, ApplyNowRefusals) {
  {
    publisher.Publish("202607v1.10");
    auto m = NewManager();
    Outcome o = m->ApplyNow();
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->Message(), "ya está en la última versión publicada (202607v1.10)");
  }
  {
    publisher.Publish("202608v2.0");
    // The blanks around the version are trimmed before it is recognised as a development build, as
    // the message below shows.
    auto m = NewManager(" dev ");
    // The count includes requests from the block above, so it is compared with its value before
    // the call and not with zero.
    const size_t hits = publisher.Hits("/manifest.json");
    Outcome o = m->ApplyNow();
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->Message(),
              "compilación de desarrollo (versión \"dev\"): actualización deshabilitada");
    EXPECT_EQ(publisher.Hits("/manifest.json"), hits);
    EXPECT_FALSE(m->CheckNow().error);  // a check on demand still works
  }
  {
    // A failed installation is shown and may be tried again.
    publisher.SetManifest(publisher.ManifestFor("202608v2.0", "/pos-cut"));
    auto m = NewManager();
    Outcome o = m->ApplyNow();
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.status.last_error, o.error->Message());
    EXPECT_FALSE(o.status.applied);
    EXPECT_EQ(ReadFile(exe), kOldBuild);
    // The same manager is used again on purpose: a failed install must release the "in progress"
    // state that a successful one keeps.
    publisher.Publish("202608v2.0");
    EXPECT_FALSE(m->ApplyNow().error);
  }
  // Of the `ApplyNow` calls in these blocks, only the last one installed anything.
  EXPECT_EQ(restarts.load(), 1);
}

TEST_F(ManagerTest, LoopChecksTwoMinutesAfterStartThenEveryInterval) {
  publisher.Publish("202607v1.10");
  settings.interval = Duration::Hours(2);
  auto m = NewManager();
  // The loop counts its first delay from here, so with the clock untouched since the fixture was
  // built, the first check falls due two minutes later.
  Loop loop(*m);
  const auto& never = CancelToken::Never();

  clock.Advance(Duration::Minutes(1));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kNotDue);
  EXPECT_EQ(publisher.Hits("/manifest.json"), 0u);
  clock.Advance(Duration::Minutes(1));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kUpToDate);
  EXPECT_EQ(publisher.Hits("/manifest.json"), 1u);
  EXPECT_EQ(loop.NextDue(), clock.Now().Add(Duration::Hours(2)));

  // The check at minute 2 makes the next one due at minute 122. This tick comes at minute 121 and
  // is early; the one a minute later lands exactly on the due time and must count as due.
  clock.Advance(Duration::Minutes(119));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kNotDue);
  clock.Advance(Duration::Minutes(1));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kUpToDate);
  EXPECT_EQ(publisher.Hits("/manifest.json"), 2u);

  // Without an interval the checks come every 6 hours; switched off, none come at all.
  settings.interval = Duration{};
  // The pending due time was fixed with the old two-hour interval, so two hours are enough to
  // reach it. The empty interval takes effect in that tick, when the next time is worked out.
  clock.Advance(Duration::Hours(2));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kUpToDate);
  EXPECT_EQ(loop.NextDue(), clock.Now().Add(Duration::Hours(6)));
  settings.enabled = false;
  // Seven hours is past the six-hour due time, so the idle answer can only come from the switch
  // and not from ticking too early.
  clock.Advance(Duration::Hours(7));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kIdle);
  EXPECT_EQ(publisher.Hits("/manifest.json"), 3u);
}

TEST_F(ManagerTest, OpenShiftPostponesTheInstallByThirtyMinutes) {
  publisher.Publish("202608v2.0");
  settings.interval = Duration::Hours(6);
  busy.store(true);
  auto m = NewManager();
  Loop loop(*m);
  const auto& never = CancelToken::Never();
  log::Capture logs;

  clock.Advance(Duration::Minutes(2));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kPostponed);
  // The retry uses its own delay of 30 minutes and not the six-hour interval, so the install is
  // not held back until the next regular check.
  EXPECT_EQ(loop.NextDue(), clock.Now().Add(Duration::Minutes(30)));
  EXPECT_TRUE(logs.Contains("[update] Versión 202608v2.0 publicada (actual 202607v1.10)"));
  EXPECT_TRUE(logs.Contains("[update] Turno abierto: se reintentará en 30m0s"));
  EXPECT_EQ(ReadFile(exe), kOldBuild);
  // The open shift is noticed before the download begins, so nothing is fetched that could not be
  // installed.
  EXPECT_EQ(publisher.Hits("/pos.bin"), 0u);

  // Postponed at minute 2, the retry is due at minute 32. At minute 31 nothing happens; once the
  // shift is closed, the tick at minute 32 installs.
  clock.Advance(Duration::Minutes(29));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kNotDue);
  busy.store(false);
  clock.Advance(Duration::Minutes(1));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kInstalled);
  EXPECT_EQ(ReadFile(exe), publisher.Binary());
  EXPECT_EQ(restarts.load(), 1);
}

TEST_F(ManagerTest, LoopLogsFailuresAndRetriesAfterTheInterval) {
  settings.interval = Duration::Hours(1);
  auto m = NewManager();
  Loop loop(*m);
  const auto& never = CancelToken::Never();
  log::Capture logs;

  // Broken JSON makes the check itself fail, before any version is compared.
  publisher.SetManifest("{");
  clock.Advance(Duration::Minutes(2));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kCheckFailed);
  EXPECT_TRUE(logs.Contains("[update] Chequeo fallido: manifiesto inválido: "));

  // Here the manifest is valid and only the build is missing, so the check passes and the failure
  // moves to the install. Reaching it one hour later also shows that the failed check waited out a
  // full interval.
  publisher.SetManifest(publisher.ManifestFor("202608v2.0", "/missing"));
  clock.Advance(Duration::Hours(1));
  EXPECT_EQ(loop.Tick(never), Loop::Step::kInstallFailed);
  EXPECT_TRUE(logs.Contains("[update] Error aplicando actualización: descargando "));
  EXPECT_EQ(loop.NextDue(), clock.Now().Add(Duration::Hours(1)));
  EXPECT_EQ(ReadFile(exe), kOldBuild);
  EXPECT_EQ(restarts.load(), 0);
}

TEST_F(ManagerTest, RunRemovesTheLeftoverAndStopsAsSoonAsTheRunEnds) {
  WriteFile(exe + ".old", "previous build", 0755);
  auto m = NewManager();
  {
    CancelToken run;
    LoopThread loop(*m, run);
    // The leftover goes before the first tick (a minute away).
    for (int i = 0; i < 2000 && FileExists(exe + ".old"); ++i) {
      // The cleanup happens on the loop's thread, so the test polls for it, for at most 2000 waits
      // of 5 ms, about 10 seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(FileExists(exe + ".old"));
    loop.Stop();  // returns without waiting for the tick
    // `Stop` cancels the token the loop was started with, so other holders of that token see the
    // end of the run too.
    EXPECT_TRUE(run.Cancelled());
  }
  EXPECT_EQ(ReadFile(exe), kOldBuild);
}

TEST_F(ManagerTest, RunInstallsThroughItsTicksAndEnds) {
  publisher.Publish("202608v2.0");
  // Built by hand because this test runs on real time: no fake clock is passed, ticks come every 5
  // ms and the first check is due at once. No `busy` callback is given either, and the install
  // must go ahead without one.
  ManagerOptions o;
  o.current_version = "202607v1.10";
  o.settings = [this] { return settings; };
  o.restart = [this] { restarts.fetch_add(1); };
  o.apply.exe_path = exe;
  o.tick = Duration::Milliseconds(5);
  o.first_check = Duration{};
  Manager m(std::move(o));
  // Nobody cancels this token, so a loop that went on after its installation would hang the test
  // here.
  CancelToken run;
  m.Run(run);  // ends by itself after its installation
  EXPECT_EQ(ReadFile(exe), publisher.Binary());
  EXPECT_EQ(restarts.load(), 1);
}

TEST_F(ManagerTest, DevelopmentBuildNeverChecksInTheBackground) {
  publisher.Publish("202608v2.0");
  auto m = NewManager("dev");
  log::Capture logs;
  CancelToken run;
  // The return needs no cancellation, and the request count below shows that the manifest was
  // never asked for.
  m->Run(run);  // returns at once
  EXPECT_TRUE(logs.Contains("[update] Compilación de desarrollo: auto-update deshabilitado"));
  EXPECT_EQ(publisher.Hits("/manifest.json"), 0u);
}

}  // namespace
}  // namespace pos::update
