#pragma once
// What every sales-panel report shares: the groupings of the product report, the period and
// optional branch and terminal of a request, and the filter text those add to a query. Filter
// values only ever travel as bound arguments.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace pos::report {

struct GroupLabel {
  std::string_view key;
  std::string_view label;
};

// The product report's groupings, in the order the panel offers them; the console's report
// labels read the same table.
inline constexpr std::array<GroupLabel, 5> kReportGroupLabels{{
    {"detail", "Detalle por línea"},
    {"product", "Por producto"},
    {"category", "Por categoría"},
    {"day", "Por día"},
    {"sale", "Por boleta"},
}};
inline constexpr std::string_view kDefaultGroup = "product";

// The label of a grouping key; empty for a key outside the table.
std::string_view ReportGroupLabel(std::string_view key);

// A filter appended to a WHERE clause and its bound arguments, in order.
struct SqlFilter {
  std::string text;
  std::vector<std::string> args;
};

struct SalesScope {
  std::string from_date;  // yyyy-mm-dd, compared as text with the sale's stored date
  std::string to_date;
  std::string branch;    // empty: every branch
  std::string terminal;  // empty: every terminal

  // " AND s.branch_id = ? AND s.terminal_id = ?" (each only when chosen) for the alias "s";
  // the bare column names for an empty alias.
  SqlFilter Extra(std::string_view alias) const;
  // The period and status test followed by Extra(alias); its arguments start with the dates.
  SqlFilter Where(std::string_view alias) const;
  // The same narrowed to the stored times from `at_least` and up to `at_most` (each left out
  // when empty), folded into the one range an index answers.
  SqlFilter Where(std::string_view alias, std::string_view at_least,
                  std::string_view at_most) const;
};

struct ReportRequest {
  std::string group;
  SalesScope scope;
};

// First value of a query parameter, empty when absent.
using ParamLookup = std::function<std::string(std::string_view name)>;

// Reads "from", "to", "group", "branch" and "terminal" unchanged; an empty "from" is 30 days
// before `now`'s date, an empty "to" is `now`'s date; a grouping outside the table is "product".
ReportRequest ParseReportParams(const ParamLookup& param, const Time& now);

struct BranchOption {
  std::string id;
  std::string name;
};

struct TerminalOption {
  std::string id;
  std::string name;
  std::string branch_id;
};

}  // namespace pos::report
