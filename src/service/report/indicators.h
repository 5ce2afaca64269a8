#pragma once
// The sales panel's indicators over the completed sales of a scope.
#include <cstdint>
#include <string>

#include "domain/report_records.h"
#include "domain/report_scope.h"
#include "domain/report_source.h"

namespace pos::report {

inline constexpr int64_t kTopProductsLimit = 10;

// Units per sale with one decimal ("0.0" without sales).
std::string UnitsPerSaleText(int64_t items, int64_t sales);

SalesIndicators LoadSalesIndicators(const SalesReportSource& source, const SalesScope& scope);

}  // namespace pos::report
