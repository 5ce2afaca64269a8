/*
 * Runs the loading of the sales history straight against the fake till, without router or handler.
 * A query of role, scope, dates and page goes in; the tests then check both the view that comes
 * out and the filters the till was asked with, since a wrong filter could still give a
 * right-looking view over so few sales. The totals are asked for with the limit of the whole
 * listing, while the sales are read a page at a time, so the two recorded filters are checked
 * apart. The exports load the head without sales and then walk them in batches, and the shifts tab
 * is built from a view already loaded. The fake applies only paging and limits, not dates or
 * shifts, so those are checked through the recorded filters.
 */
#include <gtest/gtest.h>

#include "handler/till/history/history_view.h"
#include "history_fixture.h"

namespace pos::handler {
namespace {

using testing::FakeTill;
using testing::Local;

// Takes the role first, unlike the query's own fields, which begin with the scope and end with the
// role. The page is left at its default and set apart by the tests that need it.
SalesHistoryQuery Ask(std::string role, std::string scope, std::string from = "",
                      std::string to = "") {
  return {std::move(scope), std::move(from), std::move(to), std::move(role)};
}

TEST(SalesHistoryView, RoleDecidesTheScopeAndTheDates) {
  // The limit is the one the totals are asked with, where 0 stands for no limit. An empty
  // shift_filter means that the listing is not held to a shift.
  struct Case {
    SalesHistoryQuery query;
    std::string scope;
    std::string from;
    bool full;
    std::string shift_filter;
    int64_t limit;
  };
  // For the two full roles only the exact word "current" narrows the scope; an empty, unknown or
  // upper-case value falls back to "all". The limit of 100 applies to "all" without dates and is
  // lifted by a date or by a shift. Role names are matched by case as well, so "Admin" is treated
  // like a cashier. The malformed date from the cashier must not produce an error, which shows it
  // was not parsed.
  const std::vector<Case> cases = {
      {Ask("admin", ""), "all", "", true, "", 100},
      {Ask("root", "CURRENT"), "all", "", true, "", 100},
      {Ask("admin", "anything"), "all", "", true, "", 100},
      {Ask("root", "current"), "current", "", true, "sh-1", 0},
      {Ask("admin", "current", "2025-03-01"), "current", "2025-03-01", true, "sh-1", 0},
      {Ask("admin", "all", "2025-03-01"), "all", "2025-03-01", true, "", 0},
      // A cashier (or nobody) is held to the open shift, and the dates are dropped unread.
      {Ask("cajero", "all", "2025-03-01", "2025-03-31"), "current", "", false, "sh-1", 0},
      {Ask("cajero", "all", "01/03/2025"), "current", "", false, "sh-1", 0},
      {Ask("Admin", "all"), "current", "", false, "sh-1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.role + " " + c.query.scope + " " + c.query.from);
    // A new till for each case, so the recorded filters hold this load's calls alone.
    FakeTill till;
    till.open_shift = testing::OpenShift();
    auto v = LoadSalesHistory(till.Source(), c.query, kHistoryPartialPath, false);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_EQ(v->scope, c.scope);
    EXPECT_EQ(v->from_date, c.from);
    EXPECT_EQ(v->can_view_full_history, c.full);
    ASSERT_EQ(till.filters.size(), 1u);
    EXPECT_EQ(till.filters[0].shift_id, c.shift_filter);
    // The listing keeps its limit; the page read holds one page of it.
    ASSERT_EQ(till.totals_asked.size(), 1u);
    EXPECT_EQ(till.totals_asked[0].limit, c.limit);
    EXPECT_EQ(till.filters[0].limit, kHistoryPageSize);
    // The history is not narrowed by branch or terminal, whatever the role or scope.
    EXPECT_TRUE(till.filters[0].branch_id.empty());
    EXPECT_TRUE(till.filters[0].terminal_id.empty());
  }
}

TEST(SalesHistoryView, DatesBoundTheListingAtLocalMidnight) {
  FakeTill till;
  // The same day on both ends is a valid range of one day, not a reversed one.
  auto equal = LoadSalesHistory(till.Source(), Ask("admin", "all", " 2025-03-01 ", "2025-03-01"),
                                kHistoryPagePath, true);
  ASSERT_TRUE(equal) << equal.error().Message();
  EXPECT_EQ(equal->from_date, "2025-03-01");  // shown trimmed
  // Checked fatally, because the optionals are dereferenced just below.
  ASSERT_TRUE(till.filters[0].start_created_at && till.filters[0].end_created_at);
  EXPECT_EQ(till.filters[0].start_created_at->Unix(), Local(2025, 3, 1, 0, 0, 0).Unix());
  // The "to" day is whole: the bound is the following midnight, exclusive.
  EXPECT_EQ(till.filters[0].end_created_at->Unix(), Local(2025, 3, 2, 0, 0, 0).Unix());
  // A range of dates is listed in full: the limit of the newest 100 no longer applies.
  EXPECT_EQ(till.totals_asked[0].limit, 0);

  // Emptied so that index 0 is the next load's call again.
  till.filters.clear();
  till.totals_asked.clear();
  auto only_from =
      LoadSalesHistory(till.Source(), Ask("root", "all", "2025-03-01"), kHistoryPagePath, true);
  ASSERT_TRUE(only_from);
  EXPECT_TRUE(till.filters[0].start_created_at.has_value());
  EXPECT_FALSE(till.filters[0].end_created_at.has_value());
  EXPECT_EQ(till.totals_asked[0].limit, 0);

  struct Bad {
    std::string from, to, error;
  };
  // Besides the wrong order of parts, these are a day the calendar lacks (30 February), a month
  // and day without their leading zeros, and a thirteenth month. The message names the end of the
  // range that is at fault, and the order is compared only between two valid dates.
  for (const Bad& b : std::vector<Bad>{
           {"01/03/2025", "", "la fecha desde no es valida"},
           {"2025-02-30", "", "la fecha desde no es valida"},
           {"2025-3-1", "", "la fecha desde no es valida"},
           {"", "2025-13-01", "la fecha hasta no es valida"},
           {"2025-03-02", "2025-03-01", "la fecha desde no puede ser mayor que la fecha hasta"},
       }) {
    SCOPED_TRACE(b.from + " " + b.to);
    auto v =
        LoadSalesHistory(till.Source(), Ask("admin", "all", b.from, b.to), kHistoryPagePath, true);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Message(), b.error);
  }
}

// Under the current scope the shift's id is what narrows the listing, and an empty id means no
// narrowing. Without an open shift the listing must therefore not be asked at all, or a cashier
// would be shown the sales of every shift. The stored sale is there to prove that it stays out of
// both the list and the total.
TEST(SalesHistoryView, CurrentScopeWithoutAnOpenShiftListsNothing) {
  for (bool fails : {false, true}) {
    FakeTill till;
    till.shift_fails = fails;  // a failing look-up counts as no open shift
    till.sales = {testing::Sale("s1", 1, 1000, "completed", Local(2025, 3, 1, 10, 0, 0))};
    auto v = LoadSalesHistory(till.Source(), Ask("cajero", "current"), kHistoryPartialPath, false);
    // A failing look-up of the shift does not fail the load; the view comes back with the message
    // instead.
    ASSERT_TRUE(v);
    EXPECT_TRUE(till.filters.empty());
    EXPECT_TRUE(v->sales.empty());
    EXPECT_TRUE(v->total.IsZero());
    EXPECT_FALSE(v->has_open_shift);
    EXPECT_EQ(v->message, kHistoryNoShiftMessage);
  }
}

TEST(SalesHistoryView, TotalCountsCompletedSalesAndDetailsAreFilledIn) {
  FakeTill till;
  till.sales = {
      testing::Sale("s3", 3, 500000, "voided", Local(2025, 3, 1, 12, 0, 0),
                    {testing::Item("Agua", 1, 500000)}),
      testing::Sale("s2", 2, 250000, "completed", Local(2025, 3, 1, 11, 0, 0),
                    {testing::Item("Helado", 2, 125000)}),
      testing::Sale("s1", 1, 100000, "completed", Local(2025, 3, 1, 10, 0, 0),
                    {testing::Item("Cono", 1, 100000)}),
  };
  till.unreadable = {"s1"};
  auto v = LoadSalesHistory(till.Source(), Ask("admin", "all"), kHistoryPartialPath, false);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->sales.size(), 3u);
  // 250,000 + 100,000. The sale whose detail fails still counts, because the total comes from the
  // till's totals and not from the lines read.
  EXPECT_EQ(v->total.Value(), 350000);  // the voided sale brought nothing in
  // The fake's listing strips the lines, so their presence here shows that each sale was read
  // again in detail.
  ASSERT_EQ(v->sales[1].items.size(), 1u);
  EXPECT_EQ(v->sales[1].items[0].product_name, "Helado");
  EXPECT_TRUE(v->sales[2].items.empty());  // its detail could not be read

  // Only a failing detail read is tolerated. When the listing fails the whole load does, and the
  // till's own message is passed on unchanged.
  till.listing_fails = true;
  auto failed = LoadSalesHistory(till.Source(), Ask("admin", "all"), kHistoryPartialPath, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "querying sales: disk I/O error");
}

// 250 sales in a range: pages of 100, the figures of the whole range on every page, links that
// keep the range and scope; a page out of reach shows the first or the last.
TEST(SalesHistoryView, ARangePagesItsSalesAndKeepsTheFiguresWhole) {
  FakeTill till;
  // Every tenth sale is voided, 25 of the 250, which leaves 225 completed ones at 1,000 each.
  for (int i = 250; i >= 1; --i) {
    till.sales.push_back(testing::Sale("s" + std::to_string(i), i, 1000,
                                       i % 10 == 0 ? "voided" : "completed",
                                       Local(2025, 3, 1, 8, 0, 0).Add(Duration::Seconds(i))));
  }
  struct Case {
    std::string page;
    int64_t shown, first, last, offset;
    std::string first_id, prev, next;
  };
  const std::string base = "/pos/history?from=2025-03-01&";
  // Page 2 skips (2 - 1) * 100 sales and so starts at s150 and shows 101 to 200. Page 99 is
  // brought back to page 3, with offset 200 and the last 50 sales. Zero, a negative number and a
  // word all give page 1. The link to page 1 carries no page parameter, and the first and last
  // pages have an empty link on their outer side.
  for (const Case& c : std::vector<Case>{
           {"", 100, 1, 100, 0, "s250", "", base + "page=2&scope=all&to=2025-03-31"},
           {"2", 100, 101, 200, 100, "s150", base + "scope=all&to=2025-03-31",
            base + "page=3&scope=all&to=2025-03-31"},
           {"3", 50, 201, 250, 200, "s50", base + "page=2&scope=all&to=2025-03-31", ""},
           {"99", 50, 201, 250, 200, "s50", base + "page=2&scope=all&to=2025-03-31", ""},
           {"0", 100, 1, 100, 0, "s250", "", base + "page=2&scope=all&to=2025-03-31"},
           {"-2", 100, 1, 100, 0, "s250", "", base + "page=2&scope=all&to=2025-03-31"},
           {"dos", 100, 1, 100, 0, "s250", "", base + "page=2&scope=all&to=2025-03-31"},
       }) {
    SCOPED_TRACE("page " + c.page);
    till.filters.clear();
    SalesHistoryQuery q = Ask("admin", "all", "2025-03-01", "2025-03-31");
    q.page = c.page;
    auto v = LoadSalesHistory(till.Source(), q, kHistoryPagePath, true);
    ASSERT_TRUE(v) << v.error().Message();
    ASSERT_EQ(static_cast<int64_t>(v->sales.size()), c.shown);
    EXPECT_EQ(v->sales.front().id, c.first_id);
    EXPECT_EQ(v->count, 250);
    EXPECT_EQ(v->total.Value(), 225 * 1000);  // every completed sale of the range
    EXPECT_EQ(v->pages, 3);
    EXPECT_EQ(v->first_shown, c.first);
    EXPECT_EQ(v->last_shown, c.last);
    EXPECT_EQ(v->prev_url, c.prev);
    EXPECT_EQ(v->next_url, c.next);
    // One read per load: the page is brought into reach from the count before the listing is
    // asked, not by trying again after an empty answer.
    ASSERT_EQ(till.filters.size(), 1u);
    EXPECT_EQ(till.filters[0].offset, c.offset);
    EXPECT_EQ(till.filters[0].limit, kHistoryPageSize);
  }

  // The newest sales without a range stay one page of 100, whatever page is asked.
  SalesHistoryQuery newest = Ask("admin", "all");
  newest.page = "2";
  auto v = LoadSalesHistory(till.Source(), newest, kHistoryPagePath, true);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->count, 100);
  EXPECT_EQ(v->sales.size(), 100u);
  EXPECT_EQ(v->pages, 1);
  EXPECT_TRUE(v->next_url.empty());
  EXPECT_TRUE(v->prev_url.empty());
}

// The exports' walk reads batches resuming after the last sale read, and stops at the limit of
// the newest sales.
TEST(SalesHistoryView, ExportWalkReadsInBatches) {
  FakeTill till;
  for (int i = 1200; i >= 1; --i) {
    till.sales.push_back(testing::Sale("s" + std::to_string(i), i, 1000, "completed",
                                       Local(2025, 3, 1, 8, 0, 0).Add(Duration::Seconds(i)),
                                       {testing::Item("Cono", 1, 1000)}));
  }
  // With a date the walk covers all 1,200 sales; without one it has to stop at the 100 newest,
  // even if a batch could hold more.
  for (auto [from, want] :
       std::vector<std::pair<std::string, size_t>>{{"2025-03-01", 1200}, {"", 100}}) {
    SCOPED_TRACE(from);
    // The last argument leaves the sales out of the view; the walk takes from this head what it
    // has to list.
    auto head = LoadSalesHistory(till.Source(), Ask("admin", "all", from), kHistoryPartialPath,
                                 false, false);
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->sales.empty());
    till.filters.clear();
    std::vector<std::string> ids;
    // Returning true asks for the next sale. The lines are expected on each one, so the walk has
    // to read the details too, as the listing carries none.
    auto walked = ForEachHistorySale(till.Source(), *head, [&](const domain::Sale& s) {
      EXPECT_EQ(s.items.size(), 1u) << s.id;
      ids.push_back(s.id);
      return true;
    });
    ASSERT_TRUE(walked) << walked.error().Message();
    ASSERT_EQ(ids.size(), want);
    // Comparing position by position shows that no sale is skipped, repeated or moved where one
    // batch ends and the next begins.
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], till.sales[i].id);
    for (const auto& f : till.filters) EXPECT_LE(f.limit, kHistoryExportBatch);
  }
  // A read failing midway is the walk's failure.
  auto head = LoadSalesHistory(till.Source(), Ask("admin", "all", "2025-03-01"),
                               kHistoryPartialPath, false, false);
  ASSERT_TRUE(head);
  // The fake counts its calls by the recorded filters, so they are emptied for the failure to fall
  // on the walk's second batch.
  till.filters.clear();
  till.listing_fails_at = 2;
  size_t seen = 0;
  auto walked = ForEachHistorySale(till.Source(), *head, [&](const domain::Sale&) {
    ++seen;
    return true;
  });
  EXPECT_FALSE(walked);
  // The first batch had already been handed over when the second read failed. A caller of the walk
  // must therefore check its result and not take the sales received as complete.
  EXPECT_EQ(seen, static_cast<size_t>(kHistoryExportBatch));
}

TEST(SalesHistoryView, TitleAndLinks) {
  EXPECT_EQ(BuildSalesScopeTitle("all", "", ""), "Ultimas 100 ventas registradas");
  EXPECT_EQ(BuildSalesScopeTitle("current", "", ""), "Ventas de la jornada abierta");
  EXPECT_EQ(BuildSalesScopeTitle("all", "2025-03-01", "2025-03-31"),
            "Ultimas 100 ventas registradas desde 01/03/2025 hasta 31/03/2025");
  EXPECT_EQ(BuildSalesScopeTitle("current", "", "2025-03-31"),
            "Ventas de la jornada abierta hasta 31/03/2025");
  // A stored date is turned into day/month/year; a text that is no date comes back as it was.
  EXPECT_EQ(FormatSalesDateLabel("2025-03-01"), "01/03/2025");
  EXPECT_EQ(FormatSalesDateLabel("mañana"), "mañana");

  FakeTill till;
  till.open_shift = testing::OpenShift();
  auto v = LoadSalesHistory(till.Source(), Ask("root", "all", "2025-03-01", "2025-03-31"),
                            kHistoryPartialPath, false);
  ASSERT_TRUE(v);
  // The parameters come in alphabetical order, so the links can be compared as plain text.
  EXPECT_EQ(v->export_json_url,
            "/pos/sales/export?format=json&from=2025-03-01&scope=all&to=2025-03-31");
  EXPECT_EQ(v->export_excel_url,
            "/pos/sales/export?format=xlsx&from=2025-03-01&scope=all&to=2025-03-31");
  // The scope links change only the scope and keep the dates, while the clearing link drops the
  // dates.
  EXPECT_EQ(v->all_url, "/pos/sales/history?from=2025-03-01&scope=all&to=2025-03-31");
  EXPECT_EQ(v->current_url, "/pos/sales/history?from=2025-03-01&scope=current&to=2025-03-31");
  EXPECT_EQ(v->clear_url, "/pos/sales/history?scope=all");
  EXPECT_EQ(v->history_url, "/pos/sales/history");
  EXPECT_EQ(v->back_url, "/pos");
  EXPECT_TRUE(v->has_open_shift);

  // The default view is made without reading the till: it has no dates, and although its scope is
  // "all" it grants no view of the full history. Its links follow the path it is given, except for
  // the exports, which have a single path of their own.
  SalesHistoryView d = DefaultSalesHistoryView(kHistoryPagePath, true);
  EXPECT_EQ(d.scope, "all");
  EXPECT_EQ(d.all_url, "/pos/history?scope=all");
  EXPECT_EQ(d.current_url, "/pos/history?scope=current");
  EXPECT_EQ(d.export_json_url, "/pos/sales/export?format=json&scope=all");
  EXPECT_FALSE(d.can_view_full_history);
  EXPECT_TRUE(d.standalone);
}

// The difference is the counted cash less the expected cash: 95,000 - 100,000 = -5,000, negative
// when cash is missing. The open shift is given a closing amount on purpose, to show that the
// status decides and not the presence of a figure.
TEST(SalesHistoryView, ShiftsTabShowsDifferencesOfClosedShiftsOnly) {
  FakeTill till;
  till.open_shift = testing::OpenShift();
  domain::Shift closed = testing::OpenShift();
  closed.id = "sh-0";
  closed.status = "closed";
  closed.closing_cash = money::Amount(95000);
  closed.expected_cash = money::Amount(100000);
  domain::Shift open = *till.open_shift;
  open.closing_cash = money::Amount(1);
  till.shifts = {open, closed};
  domain::Cashier c;
  c.id = "c-1";
  c.name = "Ana";
  till.cashiers = {c};

  auto full = LoadSalesHistory(till.Source(), Ask("admin", "all"), kHistoryPagePath, true);
  ASSERT_TRUE(full);
  ShiftsTab tab = LoadShiftsTab(till.Source(), *full);
  ASSERT_EQ(tab.shifts.size(), 2u);
  ASSERT_EQ(tab.differences.size(), 1u);
  EXPECT_EQ(tab.differences[0].first, "sh-0");
  EXPECT_EQ(tab.differences[0].second.Value(), -5000);
  ASSERT_EQ(tab.cashier_names.size(), 1u);

  // A cashier sees the open shift alone; without the administration nothing is attached.
  auto mine = LoadSalesHistory(till.Source(), Ask("cajero", "all"), kHistoryPagePath, true);
  ASSERT_TRUE(mine);
  // The till still stores both shifts; the view's lack of full access is what reduces the tab to
  // the open one.
  tab = LoadShiftsTab(till.Source(), *mine);
  ASSERT_EQ(tab.shifts.size(), 1u);
  EXPECT_EQ(tab.shifts[0].id, "sh-1");
  EXPECT_TRUE(tab.differences.empty());

  // A source may come without a shift list. The tab is then empty even for a view with full
  // access, and the unset function must not be called.
  SalesHistorySource bare = till.Source();
  bare.list_shifts = nullptr;
  EXPECT_TRUE(LoadShiftsTab(bare, *full).shifts.empty());
  // The default view has neither full access nor an open shift, so there is nothing to show
  // although the till has shifts.
  EXPECT_TRUE(
      LoadShiftsTab(till.Source(), DefaultSalesHistoryView(kHistoryPagePath, true)).shifts.empty());
}

}  // namespace
}  // namespace pos::handler
