/*
 * Keeps an instant as UTC seconds and nanoseconds since the Unix epoch, beside an offset and zone
 * name that only affect how it reads, and converts it to and from text. The factory functions go
 * through FromUnix, which brings the nanoseconds into 0..999999999, the range that comparison and
 * formatting rely on. Formatting runs through ToCivil, which adds the offset and splits the result
 * into day and time. Parsing runs the other way: Scan reads fixed-width fields, ValidCivil checks
 * them, and FromCivil or FromLocalCivil builds the Time.
 */
#include "base/time.h"

#include <fmt/core.h>

#include <cctype>
#include <charconv>
#include <ctime>

#include "base/local_day.h"

namespace pos {

namespace {

// Rounds towards minus infinity, where plain division rounds towards zero. One second before the
// epoch is thus day -1: FloorDiv(-1, 86400) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

void LocalZoneAt(int64_t sec, int32_t& offset, std::string& zone) {
  time_t tt = static_cast<time_t>(sec);
  struct tm tm {};
  // A time the C library cannot break down reads as UTC, so offset and zone still agree.
  if (localtime_r(&tt, &tm) == nullptr) {
    offset = 0;
    zone = "UTC";
    return;
  }
  offset = static_cast<int32_t>(tm.tm_gmtoff);
  zone = tm.tm_zone != nullptr ? tm.tm_zone : "";
}

std::string Fraction(int32_t nsec) {
  if (nsec == 0) return "";
  // The padding keeps the leading zeros that give each digit its place: 120000 becomes
  // "000120000", then ".00012".
  std::string f = fmt::format("{:09d}", nsec);
  while (!f.empty() && f.back() == '0') f.pop_back();
  return "." + f;
}

std::string OffsetText(int32_t off, bool colon) {
  // The sign is taken before dividing, because -1800 / 3600 is 0 and would lose it; -1800 gives
  // "-0030". Seconds within an offset are not written.
  char sign = off < 0 ? '-' : '+';
  int32_t a = off < 0 ? -off : off;
  return colon ? fmt::format("{}{:02d}:{:02d}", sign, a / 3600, (a / 60) % 60)
               : fmt::format("{}{:02d}{:02d}", sign, a / 3600, (a / 60) % 60);
}

std::string YearText(int64_t y) {
  if (y >= 0) return fmt::format("{:04d}", y);
  // The sign stays outside the padding, since a width of four would count it and turn -1 into
  // "-001".
  return fmt::format("-{:04d}", -y);
}

// A small cursor for the fixed-layout parsers.
struct Scan {
  std::string_view s;
  // Next unread position; it never passes s.size().
  size_t i = 0;
  // Reads exactly n digits. On failure neither the position nor `out` changes, so `out` may be
  // used only after a true result.
  bool Digits(int n, int64_t& out) {
    if (i + n > s.size()) return false;
    int64_t v = 0;
    for (int k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    i += n;
    return true;
  }
  bool Lit(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool End() const { return i == s.size(); }
  // Optional ".ddddddddd" (1 to 9 digits).
  bool Frac(int32_t& nsec) {
    nsec = 0;
    // A missing fraction is valid and means zero, but a separator with no digit after it fails
    // below.
    if (!(i < s.size() && (s[i] == '.' || s[i] == ','))) return true;
    ++i;
    int n = 0;
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are consumed and dropped, without rounding.
      if (n < 9) {
        v = v * 10 + (s[i] - '0');
        ++n;
      }
      ++i;
    }
    if (n == 0) return false;
    // Scales a short fraction to nanoseconds: ".5" has v = 5 and n = 1, and eight multiplications
    // give 500000000.
    for (int k = n; k < 9; ++k) v *= 10;
    nsec = static_cast<int32_t>(v);
    return true;
  }
};

// A day of the calendar (2026-02-30 is none) and a time of the day.
bool ValidCivil(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t se) {
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return false;
  int64_t yy;
  int mm, dd;
  // The round trip finds days the month lacks: 2026-02-30 runs on to 2026-03-02, so the month no
  // longer matches.
  CivilFromDays(DaysFromCivil(y, static_cast<int>(mo), static_cast<int>(d)), yy, mm, dd);
  return mm == mo && dd == d;
}

// "2006-01-02 15:04:05" or "2006-01-02T15:04:05" followed by an optional fraction.
bool ScanDateTime(Scan& sc, Civil& c, bool allow_t) {
  int64_t y, mo, d, h, mi, se;
  if (!sc.Digits(4, y) || !sc.Lit('-') || !sc.Digits(2, mo) || !sc.Lit('-') || !sc.Digits(2, d))
    return false;
  if (!(sc.Lit(' ') || (allow_t && (sc.Lit('T') || sc.Lit('t'))))) return false;
  if (!sc.Digits(2, h) || !sc.Lit(':') || !sc.Digits(2, mi) || !sc.Lit(':') || !sc.Digits(2, se))
    return false;
  // `c` is written only after every field has passed; on failure the caller's value stays as it
  // was, though the cursor has moved.
  if (!ValidCivil(y, mo, d, h, mi, se)) return false;
  int32_t ns;
  if (!sc.Frac(ns)) return false;
  c = Civil{y, static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
            static_cast<int>(mi), static_cast<int>(se), ns};
  return true;
}

// Returns a view into the caller's text, which must outlive it.
std::string_view TrimAscii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A zone whose offset matches the local zone at that instant takes the local name, as a
// reader in the same zone expects; otherwise the given name is kept.
Time WithParsedZone(const Civil& c, int32_t offset, std::string name) {
  return Time::FromCivil(c, offset, std::move(name));
}

}  // namespace

std::string Duration::String() const {
  // "1h2m3.5s", "1.5µs", "250ms": the duration text of the logs and messages.
  if (ns == 0) return "0s";
  // Adding 1 before negating keeps the smallest int64_t in range, as its positive counterpart does
  // not fit the type.
  uint64_t u = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  bool neg = ns < 0;
  auto frac = [](uint64_t v, int prec, std::string& digits) {
    // Writes v's last `prec` digits as a fraction (trailing zeros dropped); returns v / 10^prec.
    std::string f;
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      int digit = static_cast<int>(v % 10);
      // Once a non-zero digit is met from the right, later zeros are kept: 1050 with prec 3 gives
      // ".05" and returns 1.
      print = print || digit != 0;
      if (print) f.insert(f.begin(), static_cast<char>('0' + digit));
      v /= 10;
    }
    if (print) f.insert(f.begin(), '.');
    digits = f;
    return v;
  };
  std::string out;
  if (u < static_cast<uint64_t>(kSecond)) {
    int prec = 0;
    std::string unit;
    if (u < static_cast<uint64_t>(kMicrosecond)) {
      unit = "ns";
    } else if (u < static_cast<uint64_t>(kMillisecond)) {
      prec = 3;
      unit = "\xC2\xB5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    std::string f;
    uint64_t w = frac(u, prec, f);
    out = std::to_string(w) + f + unit;
  } else {
    std::string f;
    // For 3723500000000 ns, w is 3723 and f is ".5"; the steps below peel off 3 s, 2 min and 1 h,
    // giving "1h2m3.5s". Hours are the largest unit, so 25 hours reads "25h0m0s".
    uint64_t w = frac(u, 9, f);
    uint64_t secs = w % 60;
    w /= 60;
    out = std::to_string(secs) + f + "s";
    if (w > 0) {
      uint64_t mins = w % 60;
      w /= 60;
      out = std::to_string(mins) + "m" + out;
      if (w > 0) out = std::to_string(w) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March, so that a leap day falls at the end of its year and the month formula
  // needs no leap case.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // A day past the month's end runs on into the next month, which ValidCivil depends on.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe
  // is 135080 and 584388 + 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. Day 0 has doe 135080, so (135080 - 92 + 3 - 0)
  // / 365 gives year 369 of era 4.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so the calendar year is one
  // higher.
  y += m <= 2;
}

Time Time::Now() {
  struct timespec ts {};
  // This is the wall clock, which can be set back, so a later call may return an earlier instant.
  clock_gettime(CLOCK_REALTIME, &ts);
  return FromUnixLocal(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec));
}

Time Time::FromUnix(int64_t sec, int32_t nsec) {
  Time t;
  // Carries nanoseconds outside one second into the seconds: nsec -1 gives the second before and
  // 999999999.
  t.sec_ = sec + FloorDiv(nsec, 1000000000);
  t.nsec_ = static_cast<int32_t>(nsec - FloorDiv(nsec, 1000000000) * 1000000000);
  return t;
}

Time Time::FromUnixLocal(int64_t sec, int32_t nsec) { return FromUnix(sec, nsec).Local(); }

Time Time::FromCivil(const Civil& c, int32_t offset_seconds, std::string zone) {
  int64_t days = DaysFromCivil(c.year, c.month, c.day);
  int64_t local = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  // Civil time is UTC plus offset, so the offset is subtracted: 12:00 at -10800 is 15:00 UTC. The
  // fields are not checked here; the parsers do that first.
  Time t = FromUnix(local - offset_seconds, c.nsec);
  t.offset_ = offset_seconds;
  t.zone_ = std::move(zone);
  return t;
}

std::optional<Time> Time::FromLocalCivil(const Civil& c) {
  struct tm tm {};
  tm.tm_year = static_cast<int>(c.year - 1900);
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // Lets mktime decide whether daylight saving applies on that date; a fixed 0 would put summer
  // times an hour off.
  tm.tm_isdst = -1;
  time_t tt = mktime(&tm);  // -1 is also a valid instant (1969-12-31 23:59:59 UTC)
  return FromUnixLocal(static_cast<int64_t>(tt), c.nsec);
}

Time Time::UTC() const {
  Time t = *this;
  t.offset_ = 0;
  t.zone_ = "UTC";
  return t;
}

Time Time::Local() const {
  Time t = *this;
  LocalZoneAt(sec_, t.offset_, t.zone_);
  return t;
}

// Only the reading changes: the result still equals this value under ==, but Identical also
// compares offset and zone.
Time Time::In(int32_t offset_seconds, std::string zone) const {
  Time t = *this;
  t.offset_ = offset_seconds;
  t.zone_ = std::move(zone);
  return t;
}

Time Time::Add(Duration d) const {
  Time t = *this;
  // Adding only the remainder of d keeps the sum small. For 1.2 s plus -0.5 s, total is
  // -300000000, which floors to -1 and leaves 0 s and 700000000 ns.
  int64_t total = static_cast<int64_t>(nsec_) + d.ns % 1000000000;
  t.sec_ = sec_ + d.ns / 1000000000 + FloorDiv(total, 1000000000);
  t.nsec_ = static_cast<int32_t>(total - FloorDiv(total, 1000000000) * 1000000000);
  return t;
}

Duration Time::Sub(const Time& o) const {
  // The two instants must lie within about 292 years of each other, the span int64_t nanoseconds
  // can hold.
  return Duration{(sec_ - o.sec_) * 1000000000 + (nsec_ - o.nsec_)};
}

Time Time::Truncate(Duration d) const {
  if (d.ns <= 0) return *this;
  // Truncation counts from the zero time; for whole seconds that is the same as Unix time.
  Time t = *this;
  // Nanoseconds since year 1 exceed 64 bits for present dates. The count ignores the offset, so
  // truncating to 24 hours gives midnight UTC, not local midnight.
  __int128 total = static_cast<__int128>(sec_ - kZeroUnix) * 1000000000 + nsec_;
  total -= total % d.ns;
  int64_t s = static_cast<int64_t>(total / 1000000000);
  t.sec_ = s + kZeroUnix;
  t.nsec_ = static_cast<int32_t>(total % 1000000000);
  return t;
}

Civil Time::ToCivil() const {
  int64_t local = sec_ + offset_;
  // Floor division keeps rem in 0..86399 before the epoch too: second -1 at offset 0 is day -1
  // with rem 86399, or 23:59:59.
  int64_t days = FloorDiv(local, 86400);
  int64_t rem = local - days * 86400;
  Civil c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>((rem / 60) % 60);
  c.second = static_cast<int>(rem % 60);
  c.nsec = nsec_;
  return c;
}

Weekday Time::DayOfWeek() const {
  int64_t days = FloorDiv(sec_ + offset_, 86400);
  // 1970-01-01 was a Thursday.
  int64_t w = (days + 4) % 7;
  // The remainder is negative for early days: day -5 gives -1, which becomes 6, Saturday.
  if (w < 0) w += 7;
  return static_cast<Weekday>(w);
}

Time Time::StartOfLocalDay() const {
  // The day is the one in the process's local zone, whatever offset this value carries.
  const Civil c = Local().ToCivil();
  auto t = LocalDayStart(c.year, c.month, c.day);
  return t ? *t : *this;
}

std::string FormatRFC3339Nano(const Time& t) {
  Civil c = t.ToCivil();
  std::string s = fmt::format("{}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}", YearText(c.year), c.month,
                              c.day, c.hour, c.minute, c.second, Fraction(c.nsec));
  // The offset alone decides: a zero offset writes "Z" under any zone name.
  s += t.Offset() == 0 ? "Z" : OffsetText(t.Offset(), true);
  return s;
}

std::string FormatRFC3339(const Time& t) {
  Civil c = t.ToCivil();
  std::string s = fmt::format("{}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", YearText(c.year), c.month,
                              c.day, c.hour, c.minute, c.second);
  s += t.Offset() == 0 ? "Z" : OffsetText(t.Offset(), true);
  return s;
}

std::optional<Time> ParseRFC3339(std::string_view text) {
  Scan sc{text};
  Civil c;
  if (!ScanDateTime(sc, c, true)) return std::nullopt;
  if (sc.Lit('Z') || sc.Lit('z')) {
    if (!sc.End()) return std::nullopt;
    return Time::FromCivil(c, 0, "UTC");
  }
  int sign = sc.Lit('+') ? 1 : (sc.Lit('-') ? -1 : 0);
  int64_t oh, om;
  if (sign == 0 || !sc.Digits(2, oh) || !sc.Lit(':') || !sc.Digits(2, om) || !sc.End() ||
      oh > 23 || om > 59)
    return std::nullopt;
  // The sign covers hours and minutes together: "-03:30" is -(10800 + 1800) = -12600.
  int32_t off = static_cast<int32_t>(sign * (oh * 3600 + om * 60));
  // Take the local zone's name when the offset is the local one at that instant.
  Time t = Time::FromCivil(c, off, "");
  Time local = t.Local();
  if (local.Offset() == off) return local;
  return t;
}

std::string FormatDBTime(const Time& t) {
  Civil c = t.ToCivil();
  return fmt::format("{}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}{} {} {}", YearText(c.year), c.month,
                     c.day, c.hour, c.minute, c.second, Fraction(c.nsec),
                     OffsetText(t.Offset(), false), t.Zone());
}

std::optional<Time> ParseDBTime(std::string_view text) {
  // The cut can leave a space at the end, so trimming must follow it. Trimming also lets text from
  // FormatDBTime with an empty zone name be read back.
  if (auto m = text.find("m="); m != std::string_view::npos) text = text.substr(0, m);
  text = TrimAscii(text);
  if (text.size() == 10) {
    Scan sc{text};
    int64_t y, mo, d;
    if (sc.Digits(4, y) && sc.Lit('-') && sc.Digits(2, mo) && sc.Lit('-') && sc.Digits(2, d) &&
        sc.End() && ValidCivil(y, mo, d, 0, 0, 0))
      return Time::FromCivil(Civil{y, static_cast<int>(mo), static_cast<int>(d), 0, 0, 0, 0}, 0,
                             "UTC");
    return std::nullopt;
  }
  if (text.size() > 10 && (text[10] == 'T' || text[10] == 't')) return ParseRFC3339(text);
  Scan sc{text};
  Civil c;
  if (!ScanDateTime(sc, c, false)) return std::nullopt;
  if (sc.End()) return Time::FromCivil(c, 0, "UTC");
  if (sc.Lit('Z') && sc.End()) return Time::FromCivil(c, 0, "UTC");
  if (!sc.Lit(' ')) return std::nullopt;
  int sign = sc.Lit('+') ? 1 : (sc.Lit('-') ? -1 : 0);
  int64_t oh, om;
  if (sign == 0 || !sc.Digits(2, oh)) return std::nullopt;
  // The colon is optional, so "-0300" and "-03:00" read alike.
  sc.Lit(':');
  if (!sc.Digits(2, om) || oh > 23 || om > 59) return std::nullopt;
  int32_t off = static_cast<int32_t>(sign * (oh * 3600 + om * 60));
  std::string zone;
  if (sc.Lit(' ')) {
    zone = std::string(text.substr(sc.i));
    if (zone.empty() || zone.find(' ') != std::string::npos) return std::nullopt;
  } else if (!sc.End()) {
    return std::nullopt;
  }
  if (zone.empty()) zone = off == 0 ? "UTC" : "";
  return WithParsedZone(c, off, std::move(zone));
}

// Offset and fraction are dropped, so ParsePlainLocal recovers the same second only from a value
// shown in local time.
std::string FormatPlain(const Time& t) {
  Civil c = t.ToCivil();
  return fmt::format("{}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", YearText(c.year), c.month, c.day,
                     c.hour, c.minute, c.second);
}

std::string FormatDate(const Time& t) {
  Civil c = t.ToCivil();
  return fmt::format("{}-{:02d}-{:02d}", YearText(c.year), c.month, c.day);
}

std::optional<Time> ParsePlainLocal(std::string_view text) {
  Scan sc{TrimAscii(text)};
  Civil c;
  if (!ScanDateTime(sc, c, false) || !sc.End()) return std::nullopt;
  return Time::FromLocalCivil(c);
}

}  // namespace pos
