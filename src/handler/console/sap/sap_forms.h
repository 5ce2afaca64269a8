#pragma once
// How the ERP section reads its forms: whole and real numbers that fall back to a default, the
// list of series to try, and the sales settings as the settings form sends them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "server/http.h"

namespace pos::handler::admin {

// The trimmed text as a decimal integer with an optional sign; `fallback` otherwise.
int64_t ParseSAPInt(std::string_view text, int64_t fallback);
// The trimmed text as a finite decimal real number; `fallback` otherwise.
double ParseSAPFloat(std::string_view text, double fallback);
// The comma-separated parts that read as whole numbers above 0, in order, repeats kept.
std::vector<int64_t> ParseSAPSeries(std::string_view text);

// The sales settings the form fields "sales_*" describe: an absent text empties its setting, an
// absent check box clears its flag, a blank number keeps `current`'s value; a number that does
// not read as its kind (screen::fields::kSAPBranch, kSAPVatFactor, kSAPTimeout) refuses the
// form naming the field.
Result<config::SAPSalesConfig> SAPSalesConfigFromForm(const server::Request& r,
                                                      const config::SAPSalesConfig& current);
// Each text of the sales settings held to the kind sap.json keeps it as (domain/record_texts.h),
// rewritten in place; the first refusal names the field.
Status NormalizeSAPSalesTexts(config::SAPSalesConfig& sales);

}  // namespace pos::handler::admin
