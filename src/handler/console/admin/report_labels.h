#pragma once
// The product report's grouping modes and their labels as the console offers them. They are the
// sales panel's own table, so that a grouping the console names is always one the report takes.
#include "domain/report_scope.h"

namespace pos::handler::admin {

inline constexpr const auto& kProductReportModeLabels = report::kReportGroupLabels;

}  // namespace pos::handler::admin
