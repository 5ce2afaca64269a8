/*
 * Checks the two translations between the application and the updater: configuration into
 * `Settings`, and the open-shift query into a plain yes or no.
 */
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
  // Zero and negative hours pass through unchanged, with no default put in at this point. In the
  // last case the division drops the part of an hour that does not fit, so the limit is a whole
  // number of hours.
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
    // The blanks and the line break must be gone from the resulting address.
    cfg.update.manifest_url = "  https://u.example/manifest.json\n";
    cfg.update.check_interval_hours = c.hours;
    Settings s = SettingsFrom(cfg);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.manifest_url, "https://u.example/manifest.json");
    EXPECT_EQ(s.interval, c.want) << c.hours;
  }
}

// Gives the same answer to every question; an error stands for a read that failed.
class FixedOpenShifts : public domain::OpenShiftQuery {
 public:
  explicit FixedOpenShifts(Result<bool> answer) : answer_(std::move(answer)) {}
  Result<bool> AnyOpen() const override { return answer_; }

 private:
  Result<bool> answer_;
};

TEST(HasOpenShiftTest, AnswersFromTheShifts) {
  // No query at all counts as no open shift, unlike a query that fails.
  EXPECT_FALSE(HasOpenShift(nullptr));
  const FixedOpenShifts none(false);
  EXPECT_FALSE(HasOpenShift(&none));
  const FixedOpenShifts one(true);
  EXPECT_TRUE(HasOpenShift(&one));
}

// A failed read gives no proof that the shifts are closed, so the answer leans to "open" and the
// cause goes to the log.
TEST(HasOpenShiftTest, AFailingQueryCountsAsOpen) {
  const FixedOpenShifts unreadable(Fail("no such table: shifts"));
  log::Capture logs;
  EXPECT_TRUE(HasOpenShift(&unreadable));
  EXPECT_TRUE(
      logs.Contains("[update] No se pudo verificar turnos abiertos: no such table: shifts"));
}

}  // namespace
}  // namespace pos::update
