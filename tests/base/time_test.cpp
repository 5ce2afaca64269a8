/*
 * Checks that times and durations are built, printed, parsed back and added without loss. A Time
 * carries an offset and a zone name beside its instant; the database text keeps both, RFC 3339
 * only the offset, so the two round trips are compared differently. Tests of local time change the
 * zone of the whole process through a scoped guard, so nothing else may depend on local time while
 * one is alive.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace pos {
namespace {

// Sets the process time zone for one scope and restores it on destruction. Each change to the
// variable is followed by tzset(), which makes the C library read it again.
class TZ {
 public:
  explicit TZ(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied into a string because the pointer from getenv may dangle once setenv replaces the
    // value.
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TZ() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The zero value is the first instant of year 1, not the Unix epoch, and both text forms must
// parse back to it.
TEST(Time, ZeroValue) {
  Time t;
  EXPECT_TRUE(t.IsZero());
  EXPECT_EQ(FormatRFC3339Nano(t), "0001-01-01T00:00:00Z");
  EXPECT_EQ(FormatDBTime(t), "0001-01-01 00:00:00 +0000 UTC");
  auto back = ParseDBTime("0001-01-01 00:00:00 +0000 UTC");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsZero());
  auto back2 = ParseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(back2);
  EXPECT_TRUE(back2->IsZero());
}

TEST(Time, TextFormsRoundTrip) {
  struct Case {
    Civil civil;
    // Seconds east of UTC: 5 * 3600 + 1800 = 19800 prints as +05:30.
    int32_t offset;
    const char* zone;
    const char* rfc;
    const char* db;
  };
  const Case cases[] = {
      {{2025, 3, 1, 14, 3, 27, 0}, -3 * 3600, "-03", "2025-03-01T14:03:27-03:00",
       "2025-03-01 14:03:27 -0300 -03"},
      {{2025, 3, 1, 14, 3, 27, 120000000}, -3 * 3600, "-03", "2025-03-01T14:03:27.12-03:00",
       "2025-03-01 14:03:27.12 -0300 -03"},
      {{2024, 12, 31, 23, 59, 59, 999999999}, 0, "UTC", "2024-12-31T23:59:59.999999999Z",
       "2024-12-31 23:59:59.999999999 +0000 UTC"},
      {{1, 1, 1, 0, 0, 0, 1}, 0, "UTC", "0001-01-01T00:00:00.000000001Z",
       "0001-01-01 00:00:00.000000001 +0000 UTC"},
      {{2025, 7, 4, 8, 0, 0, 0}, 5 * 3600 + 1800, "IST", "2025-07-04T08:00:00+05:30",
       "2025-07-04 08:00:00 +0530 IST"},
  };
  for (const auto& c : cases) {
    Time t = Time::FromCivil(c.civil, c.offset, c.zone);
    EXPECT_EQ(FormatRFC3339Nano(t), c.rfc);
    EXPECT_EQ(FormatDBTime(t), c.db);
    auto db = ParseDBTime(c.db);
    ASSERT_TRUE(db) << c.db;
    // The database text holds the zone name too, so the parsed value must match in full.
    EXPECT_TRUE(db->Identical(t)) << c.db;
    auto rfc = ParseRFC3339(c.rfc);
    ASSERT_TRUE(rfc) << c.rfc;
    EXPECT_EQ(*rfc, t);
    EXPECT_EQ(rfc->Offset(), c.offset);
  }
}

TEST(Time, ReadsStoredVariants) {
  // The database's own UTC stamp.
  auto utc = ParseDBTime("2025-03-01 17:03:27");
  ASSERT_TRUE(utc);
  EXPECT_EQ(FormatRFC3339Nano(*utc), "2025-03-01T17:03:27Z");
  // Rows of older versions carry a monotonic clock note.
  auto mono = ParseDBTime("2025-03-01 14:03:27.5 -0300 -03 m=+12.000000001");
  // The trailing "m=" note is accepted but not kept: printing the value again gives the text
  // without it.
  ASSERT_TRUE(mono);
  EXPECT_EQ(FormatDBTime(*mono), "2025-03-01 14:03:27.5 -0300 -03");
  // Days the calendar lacks are refused in every form, as are times past the day's.
  for (const char* bad :
       {"", "2025-13-01 00:00:00", "2025-02-30 00:00:00", "yesterday", "2025-03-01 14:03:27 -03",
        "2025-03-01 25:00:00", "2026-02-30", "2026-02-30T10:00:00Z", "2026-13-45T99:99:99Z",
        "2025-02-29 10:00:00", "2026-04-31T10:00:00-03:00", "12345"}) {
    EXPECT_FALSE(ParseDBTime(bad)) << bad;
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
  // 2024 is a leap year, so 29 February passes here while the same day of 2025 is refused above.
  // ParseDBTime also takes a bare date and the "T" form.
  for (const char* leap : {"2024-02-29", "2024-02-29 10:00:00", "2024-02-29T10:00:00Z"}) {
    EXPECT_TRUE(ParseDBTime(leap)) << leap;
  }
}

TEST(Time, LocalZoneNames) {
  {
    TZ tz("America/Santiago");
    // 2025-01-15 is summer time in Chile (-03); 2025-07-15 is winter (-04).
    Time summer = Time::FromUnixLocal(1736946000);
    EXPECT_EQ(summer.Offset(), -3 * 3600);
    EXPECT_EQ(FormatDBTime(summer), "2025-01-15 10:00:00 -0300 -03");
    Time winter = Time::FromUnixLocal(1752588000);
    EXPECT_EQ(winter.Offset(), -4 * 3600);
    EXPECT_EQ(FormatRFC3339Nano(winter), "2025-07-15T10:00:00-04:00");
    // No offset is given, so it must come from the zone rules for that date: 10:00 at -04 is 14:00
    // UTC, the instant used for winter.
    auto civil = Time::FromLocalCivil({2025, 7, 15, 10, 0, 0, 0});
    ASSERT_TRUE(civil);
    EXPECT_EQ(civil->Unix(), 1752588000);
    EXPECT_EQ(winter.DayOfWeek(), Weekday::Tuesday);
    EXPECT_EQ(FormatPlain(winter.StartOfLocalDay()), "2025-07-15 00:00:00");
  }
  {
    // The block above has ended, so its guard has already restored the earlier zone before this
    // one saves it.
    TZ tz("UTC");
    Time t = Time::FromUnixLocal(0);
    EXPECT_EQ(FormatDBTime(t), "1970-01-01 00:00:00 +0000 UTC");
    EXPECT_EQ(FormatRFC3339Nano(t), "1970-01-01T00:00:00Z");
  }
}

// Below one second the unit shrinks to ms, µs or ns; from one minute up, smaller units are printed
// even when zero, as in "1h0m0s".
TEST(Duration, GoLayout) {
  struct Case {
    int64_t ns;
    const char* text;
  } cases[] = {{0, "0s"},
               {1, "1ns"},
               {1500, "1.5\xC2\xB5s"},
               {250 * Duration::kMillisecond, "250ms"},
               {90 * Duration::kSecond, "1m30s"},
               {Duration::kHour, "1h0m0s"},
               {-1500 * Duration::kMillisecond, "-1.5s"},
               {10 * Duration::kSecond, "10s"}};
  for (const auto& c : cases) EXPECT_EQ(Duration{c.ns}.String(), c.text);
}

TEST(Time, ArithmeticAcrossSeconds) {
  Time t = Time::FromUnix(10, 900000000);
  // 10.9 s plus 0.2 s must carry into the seconds, giving 11 s and 100000000 ns, so the nanosecond
  // part stays below one second.
  Time u = t.Add(Duration::Milliseconds(200));
  EXPECT_EQ(u.Unix(), 11);
  EXPECT_EQ(u.Nanosecond(), 100000000);
  EXPECT_EQ(u.Sub(t), Duration::Milliseconds(200));
  Time back = u.Add(Duration{-Duration::kSecond});
  EXPECT_EQ(back.Unix(), 10);
  EXPECT_EQ(back.Nanosecond(), 100000000);
  EXPECT_LT(t, u);
}

}  // namespace
}  // namespace pos
