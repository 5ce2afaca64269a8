#pragma once
// The sales panel's indicators over the completed sales of a scope.
#include <cstdint>
#include <string>

#include "service/report/rows.h"
#include "service/report/scope.h"
#include "service/report/source.h"

namespace pos::report {

inline constexpr int64_t kTopProductsLimit = 10;

// Units per sale with one decimal ("0.0" without sales).
std::string UnitsPerSaleText(int64_t items, int64_t sales);

SalesIndicators LoadSalesIndicators(const SalesReportSource& source, const SalesScope& scope);

}  // namespace pos::report
