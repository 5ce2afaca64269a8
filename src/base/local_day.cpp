#include "base/local_day.h"

#include <algorithm>

namespace pos {

namespace {

constexpr int64_t kDay = 86400;

// The local calendar day (days since 1970-01-01) that the wall clock shows at `sec`.
int64_t LocalDayNumber(int64_t sec) {
  const Civil c = Time::FromUnixLocal(sec).ToCivil();
  return DaysFromCivil(c.year, c.month, c.day);
}

int32_t LocalOffset(int64_t sec) {
  return Time::FromUnixLocal(sec).Offset();
}

// The first second in (lo, hi] for which `reached` holds, given that it fails at lo and holds at
// hi and never fails again once it holds.
template <class Pred>
int64_t FirstSecond(int64_t lo, int64_t hi, Pred reached) {
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    (reached(mid) ? hi : lo) = mid;
  }
  return hi;
}

// The first second whose local day is `day` or later. Local midnight lies within a day and a
// half of UTC midnight for every offset in use, so two days either side bound the search; the
// local day never goes back as time goes on, which the search needs.
int64_t FirstSecondOfDay(int64_t day) {
  const int64_t utc_midnight = day * kDay;
  return FirstSecond(utc_midnight - 2 * kDay, utc_midnight + 2 * kDay,
                     [day](int64_t sec) { return LocalDayNumber(sec) >= day; });
}

std::optional<int64_t> DayNumber(int64_t year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const int64_t n = DaysFromCivil(year, month, day);
  int64_t y;
  int m, d;
  CivilFromDays(n, y, m, d);
  if (y != year || m != month || d != day) return std::nullopt;
  return n;
}

}  // namespace

std::optional<Time> LocalDayStart(int64_t year, int month, int day) {
  auto n = DayNumber(year, month, day);
  if (!n) return std::nullopt;
  return Time::FromUnixLocal(FirstSecondOfDay(*n));
}

std::optional<Time> LocalDayEnd(int64_t year, int month, int day) {
  auto n = DayNumber(year, month, day);
  if (!n) return std::nullopt;
  return Time::FromUnixLocal(FirstSecondOfDay(*n + 1) - 1);
}

std::vector<ZoneChange> LocalZoneChanges(const Time& from, Duration span) {
  const int64_t start = from.Unix();
  const int64_t end = start + span.ns / Duration::kSecond;
  std::vector<ZoneChange> out{{start, LocalOffset(start)}};
  // Zones change their offset at most a few times a year, never twice within a few hours: a step
  // of six hours finds each change, and the search pins it to the second.
  constexpr int64_t kStep = 6 * 3600;
  for (int64_t at = start; at < end;) {
    const int64_t next = std::min(at + kStep, end);
    const int32_t before = out.back().offset_seconds;
    if (LocalOffset(next) != before) {
      const int64_t changed =
          FirstSecond(at, next, [before](int64_t sec) { return LocalOffset(sec) != before; });
      out.push_back({changed, LocalOffset(changed)});
    }
    at = next;
  }
  return out;
}

bool IsCalendarDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  const std::pair<size_t, size_t> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
  for (int i = 0; i < 3; i++) {
    for (size_t at = spans[i].first; at < spans[i].first + spans[i].second; at++) {
      if (s[at] < '0' || s[at] > '9') return false;
      parts[i] = parts[i] * 10 + (s[at] - '0');
    }
  }
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return false;
  // A day past the month's end comes back as another date.
  int64_t y = 0;
  int m = 0, d = 0;
  CivilFromDays(DaysFromCivil(parts[0], parts[1], parts[2]), y, m, d);
  return y == parts[0] && m == parts[1] && d == parts[2];
}

}  // namespace pos
