#pragma once
// The product sales report: its five groupings over the lines of completed sales, the money
// texts, the totals and each row's share of the period's total.
#include <string>
#include <string_view>
#include <vector>

#include "domain/report_records.h"
#include "domain/report_scope.h"
#include "domain/report_source.h"

namespace pos::report {

// Sets the pesos texts of a row, of every row.
void FinalizeRow(ReportRow& row);
std::vector<ReportRow> FinalizeRows(std::vector<ReportRow> rows);
// Sets a row's share of `grand_total` and its text ("15.1%").
void ApplyPercentage(ReportRow& row, money::Amount grand_total);
void ApplyPercentages(std::vector<ReportRow>& rows, money::Amount grand_total);
ReportTotals TotalsOf(const std::vector<ReportRow>& rows);

// Rows of the per-category grouping, largest total first, then by name. `ok` false when the
// query failed (the JSON download tells that apart from an empty period).
Listed<ReportRow> ReportByCategory(const SalesReportSource& source, const SalesScope& scope);

struct ProductReport {
  std::vector<ReportRow> rows;
  ReportTotals totals;
  bool ok = true;  // the per-category query succeeded (only the per-category grouping tells)
};

// The rows of a grouping (per product for a key outside the table), their totals and their
// percentages of the totals' total.
ProductReport LoadProductReport(const SalesReportSource& source, std::string_view group,
                                const SalesScope& scope);

}  // namespace pos::report
