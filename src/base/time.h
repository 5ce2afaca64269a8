#pragma once
// Instants with a zone, and their text forms. The zero Time is 0001-01-01 00:00:00 UTC, the
// value of a time that was never set.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// A span of time in nanoseconds.
struct Duration {
  int64_t ns = 0;
  static constexpr int64_t kNanosecond = 1;
  static constexpr int64_t kMicrosecond = 1000;
  static constexpr int64_t kMillisecond = 1000 * kMicrosecond;
  static constexpr int64_t kSecond = 1000 * kMillisecond;
  static constexpr int64_t kMinute = 60 * kSecond;
  static constexpr int64_t kHour = 60 * kMinute;
  static constexpr Duration Seconds(int64_t s) { return {s * kSecond}; }
  static constexpr Duration Milliseconds(int64_t ms) { return {ms * kMillisecond}; }
  static constexpr Duration Minutes(int64_t m) { return {m * kMinute}; }
  static constexpr Duration Hours(int64_t h) { return {h * kHour}; }
  double SecondsF() const { return static_cast<double>(ns) / kSecond; }
  // "1h2m3.5s", "250ms", "0s".
  std::string String() const;
  auto operator<=>(const Duration&) const = default;
};

enum class Weekday { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

struct Civil {
  int64_t year;
  int month;  // 1..12
  int day;    // 1..31
  int hour, minute, second;
  int32_t nsec;
};

class Time {
 public:
  // Seconds from 1970-01-01 UTC to 0001-01-01 UTC.
  static constexpr int64_t kZeroUnix = -62135596800;

  Time() = default;
  static Time Now();  // in the process's local zone
  static Time FromUnix(int64_t sec, int32_t nsec = 0);  // UTC
  static Time FromUnixLocal(int64_t sec, int32_t nsec = 0);
  // The civil time in the local zone (as localtime would read it); nullopt when invalid.
  static std::optional<Time> FromLocalCivil(const Civil& c);
  static Time FromCivil(const Civil& c, int32_t offset_seconds, std::string zone);

  bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }
  int64_t Unix() const { return sec_; }
  int32_t Nanosecond() const { return nsec_; }
  int64_t UnixNano() const { return sec_ * 1000000000 + nsec_; }
  int32_t Offset() const { return offset_; }
  const std::string& Zone() const { return zone_; }

  Time UTC() const;
  Time Local() const;
  Time In(int32_t offset_seconds, std::string zone) const;
  Time Add(Duration d) const;
  Duration Sub(const Time& other) const;
  Time Truncate(Duration d) const;  // rounds down on the absolute time line

  Civil ToCivil() const;  // in this value's own offset
  Weekday DayOfWeek() const;
  // The first second of this value's local day, in the local zone (LocalDayStart).
  Time StartOfLocalDay() const;

  // Instants compare by position on the time line only.
  bool operator==(const Time& o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }
  std::strong_ordering operator<=>(const Time& o) const {
    if (auto c = sec_ <=> o.sec_; c != 0) return c;
    return nsec_ <=> o.nsec_;
  }
  // Same instant, offset and zone name.
  bool Identical(const Time& o) const {
    return *this == o && offset_ == o.offset_ && zone_ == o.zone_;
  }

 private:
  int64_t sec_ = kZeroUnix;  // since the Unix epoch
  int32_t nsec_ = 0;
  int32_t offset_ = 0;  // seconds east of UTC
  std::string zone_ = "UTC";
};

// RFC 3339 with up to nine fraction digits, trailing zeros dropped, "Z" for UTC (JSON form).
std::string FormatRFC3339Nano(const Time& t);
// RFC 3339 without fraction.
std::string FormatRFC3339(const Time& t);
std::optional<Time> ParseRFC3339(std::string_view text);

// Database text: "2006-01-02 15:04:05.999999999 -0700 MST" (fraction only when non-zero).
std::string FormatDBTime(const Time& t);
// Reads the database text, the database's own UTC stamp "2006-01-02 15:04:05", the same
// followed by " m=..." (cut there), RFC 3339, and a bare date "2006-01-02" (UTC midnight).
std::optional<Time> ParseDBTime(std::string_view text);

// "2006-01-02 15:04:05" in the value's own offset.
std::string FormatPlain(const Time& t);
// "2006-01-02 15:04:05" read as local time.
std::optional<Time> ParsePlainLocal(std::string_view text);
// "2006-01-02".
std::string FormatDate(const Time& t);

// Days between civil dates and back (proleptic Gregorian, day 0 = 1970-01-01).
int64_t DaysFromCivil(int64_t y, int m, int d);
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d);

}  // namespace pos
