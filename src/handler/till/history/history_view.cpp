/*
 * Turns a request for past sales into the model that the page, the modal and the exports share.
 * LoadSalesHistory settles the scope by role, turns the dates into a filter, counts the listing,
 * reads one page of it and builds the links. It leaves the unpaged filter in the view, and
 * ForEachHistorySale later walks that same filter in batches, so a view has to be loaded before it
 * can be exported. LoadShiftsTab likewise relies on the role and the shift already settled in the
 * view.
 */
#include "handler/till/history/history_view.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/local_day.h"
#include "base/text.h"
#include "domain/enums.h"
#include "domain/roles.h"
#include "handler/common/screen/answers.h"

namespace pos::handler {

namespace {

// A calendar date without time or offset. The zero defaults are no real date; ParseYmd hands one
// out only after checking it.
struct Ymd {
  int64_t year = 0;
  int month = 0, day = 0;
};

// A calendar date written yyyy-mm-dd, and only that.
std::optional<Ymd> ParseYmd(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  // The positions of the eight digits, the dashes at 4 and 7 being checked already. This must come
  // before num, which subtracts '0' without looking at the character.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
  }
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  Ymd d{num(0, 4), num(5, 2), num(8, 2)};
  if (d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
  // 2025-02-30 does not come back as itself.
  int64_t y = 0;
  int m = 0, dd = 0;
  // Turning the date into a day number and back normalizes it: 2025-02-30 comes back as
  // 2025-03-02, differs in month and day, and is refused. This spares a table of month lengths and
  // leap years.
  CivilFromDays(DaysFromCivil(d.year, d.month, d.day), y, m, dd);
  if (y != d.year || m != d.month || dd != d.day) return std::nullopt;
  return d;
}

// The first second of the local day `plus_days` after the date (a day of 23 or 25 hours too).
std::optional<Time> LocalMidnight(const Ymd& d, int plus_days) {
  int64_t y = 0;
  int m = 0, dd = 0;
  // Adding to the day number carries over month and year ends: 2025-01-31 plus 1 gives 2025-02-01.
  // Adding 24 hours to a time would miss midnight when the clocks change.
  CivilFromDays(DaysFromCivil(d.year, d.month, d.day) + plus_days, y, m, dd);
  return LocalDayStart(y, m, dd);
}

// Lines and payments come with each sale's own read; a sale that cannot be read keeps none.
void FillDetail(const SalesHistorySource& source, domain::Sale& sale) {
  // An unwired get_sale is treated as a failed read, so both cases end in the branch that clears
  // the details, and the sale itself stays in the list.
  auto full = source.get_sale ? source.get_sale(sale.id) : Result<domain::Sale>(Fail(""));
  if (full) {
    sale.items = std::move(full->items);
    sale.payments = std::move(full->payments);
  } else {
    sale.items.clear();
    sale.payments.clear();
  }
}

// Without sale_totals the listing is read whole and added up here. The count takes in sales of
// every status, the money only completed ones: two completed sales of 1000 and a voided one of 500
// give count 3 and total 2000.
Result<domain::SaleTotals> TotalsOf(const SalesHistorySource& source,
                                    const domain::SaleFilter& filter) {
  if (source.sale_totals) return source.sale_totals(filter);
  auto listed = source.list_sales(filter);
  if (!listed) return std::unexpected(listed.error());
  domain::SaleTotals t;
  t.count = static_cast<int64_t>(listed->size());
  for (const auto& sale : *listed) {
    if (sale.status == domain::kSaleStatusCompleted) t.completed_total += sale.total;
  }
  return t;
}

// A page number as asked; anything else is the first page.
int64_t PageOf(std::string_view text) {
  std::string t = text::Trim(text);
  // Nine digits at most keep n below 1,000,000,000, so the multiplication below cannot overflow.
  // "007" gives 7, while "0", "-2" and "2a" give 1.
  if (t.empty() || t.size() > 9) return 1;
  int64_t n = 0;
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 1;
    n = n * 10 + (c - '0');
  }
  return n < 1 ? 1 : n;
}

}  // namespace

std::string FormatSalesDateLabel(std::string_view date) {
  // The parse is only a check; the label is cut from the text itself, so 2025-03-07 becomes
  // 07/03/2025 with its zeros kept.
  if (!ParseYmd(date)) return std::string(date);
  return std::string(date.substr(8, 2)) + "/" + std::string(date.substr(5, 2)) + "/" +
         std::string(date.substr(0, 4));
}

std::string BuildSalesScopeTitle(std::string_view scope, std::string_view from,
                                 std::string_view to) {
  std::string title = scope == "current"
                          ? std::string("Ventas de la jornada abierta")
                          : "Ultimas " + std::to_string(kHistoryLimit) + " ventas registradas";
  if (!from.empty()) title += " desde " + FormatSalesDateLabel(from);
  if (!to.empty()) title += " hasta " + FormatSalesDateLabel(to);
  return title;
}

std::string BuildSalesHistoryURL(std::string_view base, std::string_view scope,
                                 std::string_view from, std::string_view to,
                                 std::string_view format) {
  // Keys in alphabetical order, as the links are compared.
  return screen::Target(base, {{"format", format}, {"from", from}, {"scope", scope}, {"to", to}});
}

std::string BuildSalesHistoryPageURL(std::string_view base, std::string_view scope,
                                     std::string_view from, std::string_view to, int64_t page) {
  // An empty number is dropped from the query, so the first page has one address, with no page
  // key.
  const std::string number = page > 1 ? std::to_string(page) : std::string();
  return screen::Target(base, {{"from", from}, {"page", number}, {"scope", scope}, {"to", to}});
}

// The listed flag stays false here, so ForEachHistorySale visits nothing for this model even
// though its scope is "all".
SalesHistoryView DefaultSalesHistoryView(std::string_view base, bool standalone) {
  SalesHistoryView v;
  v.scope = "all";
  v.scope_title = BuildSalesScopeTitle("all", "", "");
  v.all_url = BuildSalesHistoryURL(base, "all", "", "", "");
  v.clear_url = v.all_url;
  v.current_url = BuildSalesHistoryURL(base, "current", "", "", "");
  v.export_json_url = BuildSalesHistoryURL(kHistoryExportPath, "all", "", "", "json");
  v.export_excel_url = BuildSalesHistoryURL(kHistoryExportPath, "all", "", "", "xlsx");
  v.history_url = std::string(base);
  v.standalone = standalone;
  return v;
}

Result<SalesHistoryView> LoadSalesHistory(const SalesHistorySource& source,
                                          const SalesHistoryQuery& query, std::string_view base,
                                          bool standalone, bool with_page) {
  SalesHistoryView v;
  // Any scope other than "current", an empty one included, counts as "all"; the role check below
  // may still narrow it.
  v.scope = query.scope == "current" ? "current" : "all";
  v.from_date = text::Trim(query.from);
  v.to_date = text::Trim(query.to);
  v.can_view_full_history = query.role == domain::kRoleRoot || query.role == domain::kRoleAdmin;
  if (!v.can_view_full_history) {
    // Whatever was asked: a cashier sees the open shift only, and no dates are read.
    v.scope = "current";
    v.from_date.clear();
    v.to_date.clear();
  }

  if (source.current_shift) {
    // A failed read of the shift is not reported: it counts as no open shift. The scope "current"
    // then shows the message below and lists nothing.
    if (auto shift = source.current_shift(); shift && *shift) v.shift = **shift;
  }
  v.has_open_shift = v.shift.has_value();

  domain::SaleFilter filter;
  if (v.scope == "all") {
    // The cap of newest sales applies only when no date is given. A range is listed in full, which
    // is why both date branches set the limit to 0.
    if (v.from_date.empty() && v.to_date.empty()) filter.limit = kHistoryLimit;
  } else if (v.shift) {
    filter.shift_id = v.shift->id;
  } else {
    v.message = kHistoryNoShiftMessage;
  }
  std::optional<Ymd> from, to;
  if (!v.from_date.empty()) {
    from = ParseYmd(v.from_date);
    std::optional<Time> start = from ? LocalMidnight(*from, 0) : std::nullopt;
    if (!start) return Fail("la fecha desde no es valida");
    // The shift id set above stays in the filter, so in the scope "current" the dates narrow that
    // shift's sales instead of replacing it.
    filter.start_created_at = *start;
    filter.limit = 0;
  }
  if (!v.to_date.empty()) {
    to = ParseYmd(v.to_date);
    // The bound is exclusive: midnight after the "to" day, so that whole day counts.
    std::optional<Time> end = to ? LocalMidnight(*to, 1) : std::nullopt;
    if (!end) return Fail("la fecha hasta no es valida");
    filter.end_created_at = *end;
    filter.limit = 0;
  }
  // Equal dates pass and select one whole day, from its midnight to the next. The days are
  // compared as numbers, after both dates have been found valid.
  if (from && to &&
      DaysFromCivil(from->year, from->month, from->day) >
          DaysFromCivil(to->year, to->month, to->day)) {
    return Fail("la fecha desde no puede ser mayor que la fecha hasta");
  }

  v.listed = v.scope == "all" || v.shift.has_value();
  // Copied before any paging is applied: ForEachHistorySale starts from this filter and must not
  // inherit one page's offset.
  v.listing = filter;
  if (v.listed) {
    auto totals = TotalsOf(source, filter);
    if (!totals) return std::unexpected(totals.error());
    v.count = totals->count;
    v.total = totals->completed_total;
    // Division rounded up: 250 sales give (250 + 99) / 100 = 3 pages. An empty listing still has
    // one page, so the clamp below cannot yield page 0; asking for page 9 of 3 shows page 3.
    v.pages = std::max<int64_t>(1, (v.count + kHistoryPageSize - 1) / kHistoryPageSize);
    v.page = std::min(PageOf(query.page), v.pages);
  }
  if (v.listed && with_page) {
    domain::SaleFilter page = filter;
    page.offset = (v.page - 1) * kHistoryPageSize;
    // A capped listing gives a page only what the offset leaves of the cap: min(100, 100 - 0) =
    // 100 on the first page.
    page.limit = filter.limit > 0 ? std::min(kHistoryPageSize, filter.limit - page.offset)
                                  : kHistoryPageSize;
    auto listed = source.list_sales(page);
    if (!listed) return std::unexpected(listed.error());
    v.sales = std::move(*listed);
    for (auto& sale : v.sales) FillDetail(source, sale);
  }
  if (!v.sales.empty()) {
    // Page 3 holding 50 sales shows positions 201 to 250. Both stay 0 when no sales were read, as
    // with with_page false.
    v.first_shown = (v.page - 1) * kHistoryPageSize + 1;
    v.last_shown = v.first_shown + static_cast<int64_t>(v.sales.size()) - 1;
  }
  if (v.page > 1) {
    v.prev_url = BuildSalesHistoryPageURL(base, v.scope, v.from_date, v.to_date, v.page - 1);
  }
  if (v.page < v.pages) {
    v.next_url = BuildSalesHistoryPageURL(base, v.scope, v.from_date, v.to_date, v.page + 1);
  }

  // The links use the settled scope and dates rather than the query, so a cashier's carry no
  // dates. clear_url keeps the scope and drops only the dates.
  v.scope_title = BuildSalesScopeTitle(v.scope, v.from_date, v.to_date);
  v.all_url = BuildSalesHistoryURL(base, "all", v.from_date, v.to_date, "");
  v.current_url = BuildSalesHistoryURL(base, "current", v.from_date, v.to_date, "");
  v.clear_url = BuildSalesHistoryURL(base, v.scope, "", "", "");
  v.export_json_url =
      BuildSalesHistoryURL(kHistoryExportPath, v.scope, v.from_date, v.to_date, "json");
  v.export_excel_url =
      BuildSalesHistoryURL(kHistoryExportPath, v.scope, v.from_date, v.to_date, "xlsx");
  v.history_url = std::string(base);
  v.standalone = standalone;
  return v;
}

// Stopping because `each` returned false counts as success. A read that fails later returns its
// error after earlier batches have already been handed over, so the caller may hold partial output
// by then.
Status ForEachHistorySale(const SalesHistorySource& source, const SalesHistoryView& view,
                          const std::function<bool(const domain::Sale&)>& each) {
  if (!view.listed) return {};
  domain::SaleFilter batch = view.listing;
  int64_t left = view.listing.limit;  // 0: no limit
  for (;;) {
    // A listing capped at 100 asks for min(500, 100) = 100 sales. The batch limit is above zero in
    // both cases, which the end test below depends on.
    batch.limit = left > 0 ? std::min(kHistoryExportBatch, left) : kHistoryExportBatch;
    auto listed = source.list_sales(batch);
    if (!listed) return std::unexpected(listed.error());
    if (source.lines_of) {
      std::vector<std::string> ids;
      ids.reserve(listed->size());
      for (const auto& sale : *listed) ids.push_back(sale.id);
      // One read for the whole batch instead of one per sale. A sale absent from the answer keeps
      // the items list_sales gave it.
      auto lines = source.lines_of(ids);
      if (!lines) return std::unexpected(lines.error());
      for (auto& sale : *listed) {
        auto it = lines->find(sale.id);
        if (it != lines->end()) sale.items = std::move(it->second);
        if (!each(sale)) return {};
      }
    } else {
      for (auto& sale : *listed) {
        FillDetail(source, sale);
        if (!each(sale)) return {};
      }
    }
    // A short batch is the last: 1200 uncapped sales come as 500, 500 and 200. An empty batch also
    // ends here, so back() below has a sale to read.
    if (static_cast<int64_t>(listed->size()) < batch.limit) return {};
    // Reaching zero has to return at once, because a `left` of 0 would mean no limit on the next
    // round.
    if (left > 0 && (left -= batch.limit) <= 0) return {};
    // The next batch continues after the last sale seen, not at an offset, so sales added at the
    // top meanwhile do not shift it.
    batch.after_id = listed->back().id;
  }
}

ShiftsTab LoadShiftsTab(const SalesHistorySource& source, const SalesHistoryView& view) {
  ShiftsTab tab;
  // The tab needs both lists wired. A list that is wired but fails to load leaves its part empty,
  // without an error.
  if (!source.list_shifts || !source.list_cashiers) return tab;
  if (view.can_view_full_history) {
    if (auto all = source.list_shifts()) tab.shifts = std::move(*all);
  } else if (view.shift) {
    tab.shifts.push_back(*view.shift);
  }
  // Runs on the shifts already chosen for this role, before the differences are taken from the
  // same vector.
  if (source.show_open_figures) source.show_open_figures(tab.shifts);
  if (auto cashiers = source.list_cashiers()) {
    for (const auto& c : *cashiers) tab.cashier_names.emplace_back(c.id, c.name);
  }
  for (const auto& s : tab.shifts) {
    if (s.status != domain::kShiftStatusClosed) continue;
    // Negative when less cash was counted than expected: 95 against 100 gives -5. A subtraction
    // that fails is entered as a default amount, so each closed shift keeps an entry.
    auto diff = s.closing_cash.CheckedSub(s.expected_cash);
    tab.differences.emplace_back(s.id, diff ? *diff : money::Amount());
  }
  return tab;
}

}  // namespace pos::handler
