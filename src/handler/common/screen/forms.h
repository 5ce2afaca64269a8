#pragma once
// Reading the values a form sends. A form value is the first value of the field, body values
// ahead of query values (server::Request::FormValue); path values are taken as they stand.
#include <cstdint>
#include <optional>
#include <string_view>

#include "server/http.h"

namespace pos::screen {

// The one whole-number reading of the screens: optional "+" or "-", decimal digits, nothing
// else (no blanks). Text that is not such a number gives nullopt; a number beyond the 64-bit
// range gives the nearest 64-bit limit.
std::optional<int64_t> ParseWholeNumber(std::string_view text);

// A plain integer field read as it stands: anything that is not a whole number counts as 0.
int64_t FormInt(const server::Request& r, std::string_view field);
// A setting typed by hand: the trimmed field as a whole number; `fallback` when it is blank or
// not a whole number.
int64_t FormIntOr(const server::Request& r, std::string_view field, int64_t fallback);
// A checkbox: true only when its value is exactly "on".
bool FormCheckbox(const server::Request& r, std::string_view field);

// The body claimed to be a form but could not be read. Handlers that change data check this
// first, so that an unreadable body never stands for an empty form.
bool FormUnreadable(const server::Request& r);

}  // namespace pos::screen
