#pragma once
// The view model of the sales panel page: the filters, the product report as a table of the
// grouping's columns, the bars report, the indicators, and the charts' figures as one JSON text
// that the page embeds as data (never as script) and its own script reads.
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "domain/report_records.h"
#include "domain/report_scope.h"
#include "handler/common/view/view.h"
#include "service/report/bars_report.h"
#include "service/report/product_report.h"
#include "service/report/row_pages.h"

namespace pos::handler {

// Everything one request of the page computed.
struct PanelData {
  std::string group;
  report::SalesScope scope;
  report::ProductReport report;
  // The per-line and per-sale groupings: where the page shown stands (its rows are `report`).
  std::optional<report::RowPage> page;
  report::BarsReport bars;
  report::SalesIndicators indicators;
  std::vector<report::BranchOption> branches;
  std::vector<report::TerminalOption> terminals;
};

// The charts' figures: money in whole pesos, payment methods by their labels.
std::string PanelChartData(const report::SalesIndicators& ind);

// The product report's table for a grouping: headings, cells and the span of "TOTAL".
view::Model ProductTableModel(std::string_view group, const report::ProductReport& rep);

view::Model PanelPageModel(const config::Config& cfg, const PanelData& data);

}  // namespace pos::handler
