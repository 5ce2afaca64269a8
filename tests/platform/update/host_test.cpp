#include "platform/update/host.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/log.h"
#include "fake_publisher.h"

namespace pos::update {
namespace {

TEST(SettingsFromTest, ReadsTheUpdateSection) {
  struct Case {
    int64_t hours;
    Duration want;
  };
  const Case cases[] = {
      {0, Duration{}},
      {6, Duration::Hours(6)},
      {-3, Duration::Hours(-3)},
      // Beyond what a duration holds: the longest one, never a wrapped negative.
      {std::numeric_limits<int64_t>::max(),
       Duration{std::numeric_limits<int64_t>::max() / Duration::kHour * Duration::kHour}},
  };
  for (const auto& c : cases) {
    config::Config cfg;
    cfg.update.enabled = true;
    cfg.update.manifest_url = "  https://u.example/manifest.json\n";
    cfg.update.check_interval_hours = c.hours;
    Settings s = SettingsFrom(cfg);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.manifest_url, "https://u.example/manifest.json");
    EXPECT_EQ(s.interval, c.want) << c.hours;
  }
}

class HasOpenShiftTest : public ::testing::Test {
 protected:
  db::TxDB Open() {
    auto tx = db::OpenTxDB(dir.File("pos-tx.db"));
    EXPECT_TRUE(tx) << tx.error().Message();
    return std::move(*tx);
  }
  testing::TempDir dir;
};

TEST_F(HasOpenShiftTest, AnswersFromTheShiftsTable) {
  EXPECT_FALSE(HasOpenShift(nullptr));
  db::TxDB tx = Open();
  ASSERT_TRUE(tx.Exec("CREATE TABLE shifts (id TEXT PRIMARY KEY, status TEXT NOT NULL)"));
  ASSERT_TRUE(tx.Exec("INSERT INTO shifts VALUES ('a', 'closed')"));
  EXPECT_FALSE(HasOpenShift(&tx));
  ASSERT_TRUE(tx.Exec("INSERT INTO shifts VALUES ('b', 'open')"));
  EXPECT_TRUE(HasOpenShift(&tx));
  tx.Close();
}

TEST_F(HasOpenShiftTest, AFailingQueryCountsAsOpen) {
  db::TxDB tx = Open();  // no shifts table
  log::Capture logs;
  EXPECT_TRUE(HasOpenShift(&tx));
  EXPECT_TRUE(logs.Contains("[update] No se pudo verificar turnos abiertos: "));
  tx.Close();
}

}  // namespace
}  // namespace pos::update
