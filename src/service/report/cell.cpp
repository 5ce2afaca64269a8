/*
 * Turns money, shares, dates and times into numeric workbook cells, each tagged with the look it
 * is shown in. Text dates and clocks are checked for shape and then for range, and one that fails
 * stays a text cell with its characters unchanged. Time values skip those checks and reach the
 * same serial numbers through their civil parts.
 */
#include <cctype>

#include "service/report/exports.h"

namespace pos::report {

namespace {

// Spreadsheet dates count days from 1899-12-30; the time of day is the fraction.
double Serial(int64_t year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30));
}

// 06:00:00 gives 21600 / 86400 = 0.25.
double DayFraction(int hour, int minute, int second) {
  return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

// The length is tested before the character is read, so a short text gives false. The cast keeps
// bytes above 127 from reaching isdigit as negative values, which is undefined.
bool Digits(std::string_view s, std::initializer_list<size_t> at) {
  for (size_t i : at) {
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Checks nothing itself: the range must have passed Digits first.
int Number(std::string_view s, size_t at, size_t len) {
  int v = 0;
  for (size_t i = at; i < at + len; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

Cell Looking(double n, Cell::Look look) {
  Cell c = Cell::Num(n);
  c.look = look;
  return c;
}

}  // namespace

Cell Cell::Pesos(money::Amount a) {
  return Looking(static_cast<double>(a.Value() / 100), Look::Pesos);
}

Cell Cell::Percent(double percent) {
  // 15.1 is stored as 0.151, since a spreadsheet's percent format multiplies by 100.
  return Looking(percent / 100.0, Look::Percent);
}

Cell Cell::Date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !Digits(s, {0, 1, 2, 3, 5, 6, 8, 9})) {
    return Str(std::string(s));
  }
  const int year = Number(s, 0, 4), month = Number(s, 5, 2), day = Number(s, 8, 2);
  // 2025-02-30 does not come back as itself: kept as the text it is.
  int64_t y = 0;
  int m = 0, d = 0;
  CivilFromDays(DaysFromCivil(year, month, day), y, m, d);
  if (month < 1 || month > 12 || y != year || m != month || d != day) return Str(std::string(s));
  return Looking(Serial(year, month, day), Look::Date);
}

Cell Cell::Clock(std::string_view s) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':' || !Digits(s, {0, 1, 3, 4, 6, 7})) {
    return Str(std::string(s));
  }
  const int hour = Number(s, 0, 2), minute = Number(s, 3, 2), second = Number(s, 6, 2);
  if (hour > 23 || minute > 59 || second > 59) return Str(std::string(s));
  return Looking(DayFraction(hour, minute, second), Look::Clock);
}

Cell Cell::Moment(const Time& t) {
  const Civil c = t.ToCivil();
  // Whole days and the fraction add up to one number: noon on 1900-01-01 is 2 + 0.5 = 2.5.
  return Looking(Serial(c.year, c.month, c.day) + DayFraction(c.hour, c.minute, c.second),
                 Look::Moment);
}

Cell Cell::DateOf(const Time& t) {
  const Civil c = t.ToCivil();
  return Looking(Serial(c.year, c.month, c.day), Look::Date);
}

Cell Cell::ClockOf(const Time& t) {
  const Civil c = t.ToCivil();
  return Looking(DayFraction(c.hour, c.minute, c.second), Look::Clock);
}

}  // namespace pos::report
