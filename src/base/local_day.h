#pragma once
// The calendar as the wall clock of the till reads it (the process's local zone). A day runs from
// its first second to its last as the clock shows them, also on the days a clock change makes 23
// or 25 hours long; midnight may not exist on such a day (the clock jumps from 23:59:59 to
// 01:00:00), and then the day starts at the first second it does show.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace pos {

// The first second of the local day y-m-d; nullopt for a date that does not exist (2027-02-30).
std::optional<Time> LocalDayStart(int64_t year, int month, int day);
// The last second of the local day y-m-d: one second before the next day starts (its 23:59:59).
std::optional<Time> LocalDayEnd(int64_t year, int month, int day);

// "2026-02-28": exactly four digits, "-", two, "-", two, naming a day the calendar has
// ("2026-02-30" and "2026-13-01" are not). No zone is involved.
bool IsCalendarDate(std::string_view text);

// A moment from which the local zone's UTC offset is `offset_seconds`.
struct ZoneChange {
  int64_t unix_seconds = 0;
  int32_t offset_seconds = 0;
  bool operator==(const ZoneChange&) const = default;
};

// The offset in force at `from`, then every change of it within `span` after, in order: what a
// page needs to keep showing the till's time across a clock change without asking again.
std::vector<ZoneChange> LocalZoneChanges(const Time& from, Duration span);

}  // namespace pos
