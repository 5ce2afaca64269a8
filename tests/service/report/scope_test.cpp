/*
 * Checks how report parameters become a scope, how that scope becomes SQL, and that the reports
 * obey it. Parsing is fed from a plain map and a fixed clock, so the default dates can be written
 * out. The filter tests compare exact text and arguments, since the two must line up placeholder
 * by placeholder. The last tests run on a stored set of sales, where each grouping must count the
 * same units.
 */
#include <gtest/gtest.h>

#include <map>

#include "domain/report_scope.h"
#include "report_fixture.h"
#include "service/report/product_report.h"

namespace pos::report {
namespace {

// The offset is fixed at four hours behind UTC, so the expected dates don't depend on the zone of
// the machine.
Time Noon(int64_t y, int m, int d) {
  return Time::FromCivil({y, m, d, 12, 0, 0, 0}, -4 * 3600, "-04");
}

ReportRequest Parse(std::map<std::string, std::string> params, const Time& now) {
  return ParseReportParams(
      [&](std::string_view name) {
        // A name missing from the map reads as an empty string, so the parser can't tell it from
        // one given empty.
        auto it = params.find(std::string(name));
        return it == params.end() ? std::string() : it->second;
      },
      now);
}

TEST(ReportScope, DefaultsAndGroupings) {
  // Ten days back from 10 March is 29 February, and twenty more is 9 February.
  auto none = Parse({}, Noon(2024, 3, 10));
  EXPECT_EQ(none.group, "product");
  EXPECT_EQ(none.scope.from_date, "2024-02-09");  // 30 calendar days, across a leap February
  EXPECT_EQ(none.scope.to_date, "2024-03-10");
  EXPECT_EQ(none.scope.branch, "");

  struct Case {
    std::string group, want;
  } cases[] = {{"detail", "detail"}, {"category", "category"}, {"day", "day"},
               {"sale", "sale"},     {"Product", "product"},   {"todo", "product"},
               {" day", "product"}};
  for (const auto& c : cases)
    EXPECT_EQ(Parse({{"group", c.group}}, Noon(2024, 3, 10)).group, c.want);

  // The missing start is still counted from the clock, not from the given end, which leaves the
  // range reversed; such a range is kept as it is and later matches nothing.
  auto only_to = Parse({{"to", "2020-01-01"}, {"branch", "B1"}}, Noon(2024, 3, 10));
  EXPECT_EQ(only_to.scope.from_date, "2024-02-09");
  EXPECT_EQ(only_to.scope.to_date, "2020-01-01");
  EXPECT_EQ(only_to.scope.branch, "B1");
}

TEST(ReportScope, LabelsTableInOrder) {
  ASSERT_EQ(kReportGroupLabels.size(), 5u);
  EXPECT_EQ(kReportGroupLabels[0].key, "detail");
  EXPECT_EQ(ReportGroupLabel("category"), "Por categoría");
  EXPECT_EQ(ReportGroupLabel("sale"), "Por boleta");
  EXPECT_EQ(ReportGroupLabel("x"), "");
}

TEST(ReportScope, FilterTextCarriesOnlyPlaceholders) {
  SalesScope s{"2024-05-01", "2024-05-31", "B1' OR 1=1 --", "T9"};
  auto f = s.Extra("s");
  EXPECT_EQ(f.text, " AND s.branch_id = ? AND s.terminal_id = ?");
  EXPECT_EQ(f.args, (std::vector<std::string>{"B1' OR 1=1 --", "T9"}));
  EXPECT_EQ(SalesScope{}.Extra("").text, "");
  // These dates aren't in year-month-day form, so the filter compares the first ten characters of
  // the stored time, both ends included.
  auto w = SalesScope{"a", "b", "", "T9"}.Where("");
  EXPECT_EQ(w.text,
            "substr(created_at,1,10) BETWEEN ? AND ? AND status='completed' AND terminal_id = ?");
  EXPECT_EQ(w.args, (std::vector<std::string>{"a", "b", "T9"}));
  // Dates in their own form: a range on the stored text, which an index answers.
  auto range = SalesScope{"2024-05-01", "2024-05-31", "", ""}.Where("s");
  // char(1114111) is the highest Unicode code point, so '2024-05-31' followed by it sorts after
  // any time that starts with that day, and 31 May counts whole.
  EXPECT_EQ(range.text,
            "s.status='completed' AND s.created_at >= ? AND s.created_at < ? || char(1114111)");
  EXPECT_EQ(range.args, (std::vector<std::string>{"2024-05-01", "2024-05-31"}));
}

TEST(ReportScope, FiltersNarrowEveryReport) {
  testing::ReportFixture f;
  // Of the 11 units, 8 belong to B1 and 3 to T2, a terminal of B2, so asking for B1 with T2 gives
  // 0.
  struct Case {
    SalesScope scope;
    int64_t quantity;
  } cases[] = {
      {{"2024-05-05", "2024-05-08", "", ""}, 11},
      {{"2024-05-05", "2024-05-08", "B1", ""}, 8},
      {{"2024-05-05", "2024-05-08", "", "T2"}, 3},
      {{"2024-05-05", "2024-05-08", "B1", "T2"}, 0},
      {{"2024-05-05", "2024-05-08", "B1' OR '1'='1", ""}, 0},  // taken as a value, matching nothing
      {{"2024-05-08", "2024-05-08", "", ""}, 5},               // one day, 23:59 included
      {{"2024-05-08", "2024-05-05", "", ""}, 0},               // from after to
      {{"2024-05-09", "2024-05-09", "", ""}, 5},
  };
  for (const auto& c : cases) {
    for (std::string g : {"detail", "product", "category", "day", "sale"}) {
      EXPECT_EQ(LoadProductReport(f.store(), g, c.scope).totals.quantity, c.quantity)
          << g << " " << c.scope.from_date << " " << c.scope.branch << "/" << c.scope.terminal;
    }
  }
}

TEST(ReportScope, BranchAndTerminalOptions) {
  testing::ReportFixture f;
  auto branches = f.store().Branches();
  ASSERT_EQ(branches.size(), 2u);
  EXPECT_EQ(branches[0].id, "B2");  // no stored name: offered under its identifier
  EXPECT_EQ(branches[0].name, "B2");
  EXPECT_EQ(branches[1].name, "Centro");
  auto terminals = f.store().Terminals();
  ASSERT_EQ(terminals.size(), 2u);
  EXPECT_EQ(terminals[0].name, "Caja 1");
  EXPECT_EQ(terminals[0].branch_id, "B1");
  EXPECT_EQ(terminals[1].id, "T2");
  EXPECT_EQ(terminals[1].name, "T2");
  EXPECT_EQ(terminals[1].branch_id, "B2");
}

}  // namespace
}  // namespace pos::report
