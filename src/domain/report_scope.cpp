#include "domain/report_scope.h"

#include <algorithm>

namespace pos::report {

namespace {

constexpr size_t kDateLength = 10;  // yyyy-mm-dd

std::string Column(std::string_view alias, std::string_view column) {
  std::string out;
  if (!alias.empty()) {
    out.append(alias);
    out.push_back('.');
  }
  out.append(column);
  return out;
}

// yyyy-mm-dd of a local time moved by whole calendar days.
std::string DateDaysBefore(const Time& now, int64_t days) {
  Civil c = now.ToCivil();
  int64_t y = 0;
  int m = 0, d = 0;
  CivilFromDays(DaysFromCivil(c.year, c.month, c.day) - days, y, m, d);
  Civil shifted{y, m, d, 0, 0, 0, 0};
  return FormatDate(Time::FromCivil(shifted, 0, "UTC"));
}

}  // namespace

std::string_view ReportGroupLabel(std::string_view key) {
  for (const auto& g : kReportGroupLabels) {
    if (g.key == key) return g.label;
  }
  return {};
}

SqlFilter SalesScope::Extra(std::string_view alias) const {
  SqlFilter f;
  if (!branch.empty()) {
    f.text += " AND " + Column(alias, "branch_id") + " = ?";
    f.args.push_back(branch);
  }
  if (!terminal.empty()) {
    f.text += " AND " + Column(alias, "terminal_id") + " = ?";
    f.args.push_back(terminal);
  }
  return f;
}

SqlFilter SalesScope::Where(std::string_view alias) const {
  return Where(alias, {}, {});
}

SqlFilter SalesScope::Where(std::string_view alias, std::string_view at_least,
                            std::string_view at_most) const {
  SqlFilter f;
  const std::string created = Column(alias, "created_at");
  const std::string status = Column(alias, "status") + "='completed'";
  if (from_date.size() == kDateLength && to_date.size() == kDateLength) {
    // The stored text starts with the local date: a range on the column itself matches the
    // same sales as comparing its first ten characters, and an index can answer it. The upper
    // bound is the day followed by the highest character, so the whole day counts.
    f.text = status + " AND " + created + " >= ? AND ";
    f.args = {std::max(from_date, std::string(at_least))};
    // char(1114111) as the bytes SQLite compares.
    if (!at_most.empty() && std::string(at_most) < to_date + "\xF4\x8F\xBF\xBF") {
      f.text += created + " <= ?";
      f.args.emplace_back(at_most);
    } else {
      f.text += created + " < ? || char(1114111)";
      f.args.push_back(to_date);
    }
  } else {
    f.text = "substr(" + created + ",1,10) BETWEEN ? AND ? AND " + status;
    f.args = {from_date, to_date};
    if (!at_least.empty()) {
      f.text += " AND " + created + " >= ?";
      f.args.emplace_back(at_least);
    }
    if (!at_most.empty()) {
      f.text += " AND " + created + " <= ?";
      f.args.emplace_back(at_most);
    }
  }
  SqlFilter extra = Extra(alias);
  f.text += extra.text;
  for (auto& a : extra.args) f.args.push_back(std::move(a));
  return f;
}

ReportRequest ParseReportParams(const ParamLookup& param, const Time& now) {
  ReportRequest req;
  req.scope.from_date = param("from");
  req.scope.to_date = param("to");
  req.scope.branch = param("branch");
  req.scope.terminal = param("terminal");
  if (req.scope.from_date.empty()) req.scope.from_date = DateDaysBefore(now, 30);
  if (req.scope.to_date.empty()) req.scope.to_date = DateDaysBefore(now, 0);
  std::string group = param("group");
  req.group = ReportGroupLabel(group).empty() ? std::string(kDefaultGroup) : group;
  return req;
}

}  // namespace pos::report
