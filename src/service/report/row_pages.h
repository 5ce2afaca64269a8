#pragma once
// The per-line ("detail") and per-sale ("sale") groupings of the product report, which hold a
// row per line or per sale of the period: shown a page at a time, each page read from the key
// of the row it follows or precedes, so that a page near the end costs what the first one
// does; written out row by row. The totals and every row's share are those of the whole
// period, read from one cheap query rather than from the rows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "domain/report_source.h"
#include "service/report/product_report.h"

namespace pos::report {

inline constexpr int64_t kReportPageSize = 100;
// Rows per read of a download: no read holds the database for long, and each read first sorts
// again the lines stored in the same second as its key, which fewer reads repeat less.
inline constexpr int64_t kReportExportBatch = 10000;

// "detail" or "sale": the groupings with a row per line or per sale.
bool IsRowGrouping(std::string_view group);

// A row's key as one text for a link, and back (nullopt for any text that is not one).
std::string RowKeyText(const RowKey& key);
std::optional<RowKey> ParseRowKey(std::string_view text);

// Which page a request asks for.
struct PageAsk {
  enum class From { kFirst, kLast, kAfter, kBefore };
  From from = From::kFirst;
  RowKey key;            // kAfter: the rows after it; kBefore: the rows before it
  int64_t position = 0;  // the first row's 1-based place as the link tells; 0 unknown
};

struct RowPage {
  ProductReport report;  // the page's rows, the period's totals
  bool has_prev = false, has_next = false;
  RowKey first, last;       // the keys of the first and last rows shown
  int64_t first_shown = 0;  // the first row's 1-based place in the period; 0 when unknown
};

RowPage LoadRowPage(const SalesReportSource& source, std::string_view group,
                    const SalesScope& scope, const PageAsk& ask);

// Every row of the grouping in order, with its texts, category and share of `totals` set,
// handed over as read `batch` rows at a time; stops early when `each` returns false. False when
// the reading failed.
bool ForEachReportRow(const SalesReportSource& source, std::string_view group,
                      const SalesScope& scope, const ReportTotals& totals,
                      const std::function<bool(const ReportRow&)>& each,
                      int64_t batch = kReportExportBatch);

}  // namespace pos::report
