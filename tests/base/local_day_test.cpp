#include "base/local_day.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>

namespace pos {
namespace {

// Chile's clock changes of 2027: on Saturday 3 April the clock goes back from 24:00 -03 to
// 23:00 -04 (a day of 25 hours); on Sunday 5 September it jumps from 24:00 -04 to 01:00 -03 (a
// day of 23 hours whose midnight never shows).
class LocalClock : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TZ")) old_ = old;
    Use("America/Santiago");
  }
  static void Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  void TearDown() override {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(LocalClock, DayBoundsAcrossBothChanges) {
  struct Case {
    int month, day;
    int64_t first_unix;
    const char* first_text;
    int64_t last_unix;
    const char* last_text;
  } cases[] = {
      // The day before the April change, an ordinary summer day.
      {4, 2, 1806634800, "2027-04-02 00:00:00 -0300 -03", 1806721199,
       "2027-04-02 23:59:59 -0300 -03"},
      // 25 hours: the repeated hour 23:00-23:59:59 -04 belongs to the day.
      {4, 3, 1806721200, "2027-04-03 00:00:00 -0300 -03", 1806811199,
       "2027-04-03 23:59:59 -0400 -04"},
      {4, 4, 1806811200, "2027-04-04 00:00:00 -0400 -04", 1806897599,
       "2027-04-04 23:59:59 -0400 -04"},
      {9, 4, 1820030400, "2027-09-04 00:00:00 -0400 -04", 1820116799,
       "2027-09-04 23:59:59 -0400 -04"},
      // 23 hours: no midnight, the day starts at 01:00 -03 and ends at its own 23:59:59.
      {9, 5, 1820116800, "2027-09-05 01:00:00 -0300 -03", 1820199599,
       "2027-09-05 23:59:59 -0300 -03"},
      {9, 6, 1820199600, "2027-09-06 00:00:00 -0300 -03", 1820285999,
       "2027-09-06 23:59:59 -0300 -03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "2027-" << c.month << "-" << c.day);
    auto first = LocalDayStart(2027, c.month, c.day);
    auto last = LocalDayEnd(2027, c.month, c.day);
    ASSERT_TRUE(first && last);
    EXPECT_EQ(first->Unix(), c.first_unix);
    EXPECT_EQ(FormatDBTime(*first), c.first_text);
    EXPECT_EQ(last->Unix(), c.last_unix);
    EXPECT_EQ(FormatDBTime(*last), c.last_text);
    // Days follow each other without a gap or an overlap.
    auto next = LocalDayStart(2027, c.month, c.day + 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Unix(), last->Unix() + 1);
    // Any moment of the day finds the same start.
    EXPECT_TRUE(last->StartOfLocalDay().Identical(*first));
  }
}

TEST_F(LocalClock, DatesThatDoNotExist) {
  for (auto [y, m, d] : {std::tuple{2027, 2, 29},
                         {2027, 4, 31},
                         {2027, 13, 1},
                         {2027, 0, 10},
                         {2027, 1, 0},
                         {2027, 1, 32}}) {
    EXPECT_FALSE(LocalDayStart(y, m, d)) << y << "-" << m << "-" << d;
    EXPECT_FALSE(LocalDayEnd(y, m, d)) << y << "-" << m << "-" << d;
  }
  EXPECT_TRUE(LocalDayEnd(2028, 2, 29));
}

TEST_F(LocalClock, ZoneChangesOfAYear) {
  const Time new_year = Time::FromUnix(1798772400);  // 2027-01-01 00:00 -03
  const auto changes = LocalZoneChanges(new_year, Duration::Hours(24 * 365));
  const std::vector<ZoneChange> want = {
      {1798772400, -3 * 3600},
      {1806807600, -4 * 3600},  // 2027-04-04 03:00 UTC
      {1820116800, -3 * 3600},  // 2027-09-05 04:00 UTC
  };
  EXPECT_EQ(changes, want);
  // A span that ends on the second of a change does not yet see it.
  EXPECT_EQ(LocalZoneChanges(new_year, Duration::Seconds(1806807600 - 1798772400 - 1)).size(), 1u);
  EXPECT_EQ(LocalZoneChanges(new_year, Duration::Seconds(1806807600 - 1798772400)).size(), 2u);
}

TEST_F(LocalClock, UTCDaysAreWholeDays) {
  Use("UTC");
  auto first = LocalDayStart(2027, 9, 5);
  auto last = LocalDayEnd(2027, 9, 5);
  ASSERT_TRUE(first && last);
  EXPECT_EQ(FormatDBTime(*first), "2027-09-05 00:00:00 +0000 UTC");
  EXPECT_EQ(last->Unix() - first->Unix(), 86399);
  EXPECT_EQ(LocalZoneChanges(*first, Duration::Hours(24 * 400)).size(), 1u);
}

}  // namespace
}  // namespace pos
