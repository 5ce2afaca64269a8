#pragma once
// Reading the values a form sends. A form value is the first value of the field, body values
// ahead of query values (server::Request::FormValue); path values are taken as they stand.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "domain/money/amount.h"
#include "server/http.h"

namespace pos::screen {

// The one whole-number reading of the screens: optional "+" or "-", decimal digits, nothing
// else (no blanks). Text that is not such a number gives nullopt; a number beyond the 64-bit
// range gives the nearest 64-bit limit.
std::optional<int64_t> ParseWholeNumber(std::string_view text);

// The one reading of an amount a person types: whole pesos as the till writes them. Blanks at
// both ends and a leading "$" are dropped; what is left is decimal digits 0-9, run together
// ("1200") or with "." between groups of three ("1.200", "12.000.000"), with a leading "-" only
// where `minus` allows one. Anything else is kUnreadable: a decimal part ("1200,50", "12.00"),
// an exponent, NaN, infinities, hex, other scripts' digits, blank text. More than `most` pesos
// (whatever the count of digits) is kTooLarge.
enum class PesosFault { kUnreadable, kTooLarge };
std::expected<int64_t, PesosFault> ReadTypedPesos(std::string_view text, int64_t most,
                                                  bool minus = false);

// A price, cost or other amount of the master data typed at a form: blank is $0 (the fields
// are optional); otherwise ReadTypedPesos up to the sale ceiling, nothing negative. Refused
// with "Precio inválido: "1e15"" (the text quoted as text::Quote does), followed by
// " en «label»" when a label is given and " (máximo $1.000.000.000)" past the ceiling.
Result<money::Amount> ParsePriceField(std::string_view text, std::string_view label = {});
inline constexpr char kInvalidPricePrefix[] = "Precio inválido: ";

// Figure fields a person types are read by their kind's reader (figures.h), never here.
// A checkbox: true only when its value is exactly "on".
bool FormCheckbox(const server::Request& r, std::string_view field);

// The body claimed to be a form but could not be read, or one of its values (or the query's)
// holds a broken percent escape. Handlers that change data check this first, so that an
// unreadable body never stands for an empty form, nor a broken value for a missing one.
bool FormUnreadable(const server::Request& r);
// What every screen says of a form it cannot read.
inline constexpr char kFormUnreadableText[] = "formulario ilegible";
// Answers 400 kFormUnreadableText when the form is unreadable; true when it did.
bool RefuseUnreadableForm(const server::Request& r, server::Response& w);

// The text a search was asked for: the first "q" value without its control characters (a NUL
// or a line break is no part of any name, and the search index cannot take a NUL); empty, an
// empty search, when nothing else was sent.
std::string SearchQuery(const server::Request& r);

}  // namespace pos::screen
