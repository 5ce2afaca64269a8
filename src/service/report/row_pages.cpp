#include "service/report/row_pages.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace pos::report {

namespace {

// Sets what the screens show of a row read from the source.
void Complete(ReportRow& row, bool lines, const CategoryMap& cats, money::Amount grand_total) {
  if (lines) row.category = CategoryOf(cats, row.product_id);
  FinalizeRow(row);
  ApplyPercentage(row, grand_total);
}

bool ReadInt(std::string_view& text, int64_t& out) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  const char* end = text.data() + dot;
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  if (ec != std::errc() || ptr != end) return false;
  text.remove_prefix(dot + 1);
  return true;
}

// Up to `limit` rows of a walk, in the report's order whichever way it went.
std::vector<std::pair<ReportRow, RowKey>> Read(const SalesReportSource& source, RowWalk walk) {
  std::vector<std::pair<ReportRow, RowKey>> out;
  source.WalkRows(walk, [&](ReportRow& row, const RowKey& key) {
    out.emplace_back(std::move(row), key);
    return true;
  });
  if (walk.backward) std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

bool IsRowGrouping(std::string_view group) {
  return group == "detail" || group == "sale";
}

// folio "." sort order "." line "." length of the stored time "." the time and the sale id:
// the texts go last, their boundary by length, so no character of theirs needs escaping.
std::string RowKeyText(const RowKey& key) {
  return std::to_string(key.folio_number) + "." + std::to_string(key.sort_order) + "." +
         std::to_string(key.line) + "." + std::to_string(key.created_at.size()) + "." +
         key.created_at + key.sale_id;
}

std::optional<RowKey> ParseRowKey(std::string_view text) {
  RowKey key;
  int64_t length = 0;
  if (!ReadInt(text, key.folio_number) || !ReadInt(text, key.sort_order) ||
      !ReadInt(text, key.line) || !ReadInt(text, length)) {
    return std::nullopt;
  }
  if (length < 0 || static_cast<size_t>(length) > text.size()) return std::nullopt;
  key.created_at = std::string(text.substr(0, static_cast<size_t>(length)));
  key.sale_id = std::string(text.substr(static_cast<size_t>(length)));
  return key;
}

RowPage LoadRowPage(const SalesReportSource& source, std::string_view group,
                    const SalesScope& scope, const PageAsk& ask) {
  const bool lines = group == "detail";
  RowPage page;
  page.report.totals = source.RowTotals(lines, scope);
  // One row past the page tells whether another page follows in that direction.
  RowWalk walk{lines, scope, std::nullopt, false, kReportPageSize + 1};
  PageAsk::From from = ask.from;
  std::vector<std::pair<ReportRow, RowKey>> rows;
  if (from == PageAsk::From::kAfter) {
    walk.past = ask.key;
    rows = Read(source, walk);
    page.has_prev = true;
    // Past the end (the rows changed since the link was made): the last page instead.
    if (rows.empty()) from = PageAsk::From::kLast;
  } else if (from == PageAsk::From::kBefore) {
    walk.past = ask.key;
    walk.backward = true;
    rows = Read(source, walk);
    page.has_next = true;
    // Fewer than a page before it (the rows changed since the link was made): the first page,
    // full, instead.
    if (static_cast<int64_t>(rows.size()) < kReportPageSize) from = PageAsk::From::kFirst;
  }
  if (from == PageAsk::From::kFirst) {
    walk.past.reset();
    walk.backward = false;
    rows = Read(source, walk);
    page.has_prev = false;
  } else if (from == PageAsk::From::kLast) {
    // The rows left after whole pages from the first, so that walking back meets the pages
    // walking forward shows.
    const int64_t all = page.report.totals.rows;
    walk.past.reset();
    walk.backward = true;
    walk.limit = (all > 0 ? (all - 1) % kReportPageSize + 1 : kReportPageSize) + 1;
    rows = Read(source, walk);
    page.has_next = false;
  }

  const bool more = static_cast<int64_t>(rows.size()) >= walk.limit;
  if (more) {
    // The extra row is the first one when walking backward.
    if (walk.backward) {
      rows.erase(rows.begin());
    } else {
      rows.pop_back();
    }
  }
  if (walk.backward) {
    page.has_prev = more;
  } else {
    page.has_next = more;
  }

  const int64_t shown = static_cast<int64_t>(rows.size());
  const int64_t total_rows = page.report.totals.rows;
  if (from == PageAsk::From::kFirst) {
    page.first_shown = 1;
  } else if (from == PageAsk::From::kLast) {
    page.first_shown = total_rows - shown + 1;
  } else {
    page.first_shown = ask.position;
  }
  if (shown == 0 || page.first_shown < 1 || page.first_shown + shown - 1 > total_rows) {
    page.first_shown = 0;
  }

  const CategoryMap cats = lines ? source.CategoryByProduct() : CategoryMap{};
  page.report.rows.reserve(rows.size());
  for (auto& [row, key] : rows) {
    Complete(row, lines, cats, page.report.totals.total);
    page.report.rows.push_back(std::move(row));
  }
  if (!rows.empty()) {
    page.first = rows.front().second;
    page.last = rows.back().second;
  }
  return page;
}

bool ForEachReportRow(const SalesReportSource& source, std::string_view group,
                      const SalesScope& scope, const ReportTotals& totals,
                      const std::function<bool(const ReportRow&)>& each, int64_t batch) {
  const bool lines = group == "detail";
  const CategoryMap cats = lines ? source.CategoryByProduct() : CategoryMap{};
  // A batch at a time, each from the key of the last row before it: no read of the database
  // stays open for the whole download.
  RowWalk walk{lines, scope, std::nullopt, false, std::max<int64_t>(batch, 1)};
  for (;;) {
    int64_t read = 0;
    bool stopped = false;
    RowKey last;
    const bool ok = source.WalkRows(walk, [&](ReportRow& row, const RowKey& key) {
      ++read;
      last = key;
      Complete(row, lines, cats, totals.total);
      stopped = !each(row);
      return !stopped;
    });
    if (!ok) return false;
    if (stopped || read < walk.limit) return true;
    walk.past = std::move(last);
  }
}

}  // namespace pos::report
