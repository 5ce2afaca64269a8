#pragma once
// The Spanish every reader of outside JSON shows after its own prefix: where a document breaks
// and what was expected there ("línea 3, columna 14: se esperaba «,» o «}», no un texto"), and
// which member holds a value of the wrong kind ("se esperaba un número entero en «folio», no
// un texto"). The parser's own English never reaches a user.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"

namespace pos::json {

// Where and what of the parser's complaint. `at` is the byte the parser stopped at, used when
// its message carries no line.
std::string DescribeParseError(std::size_t at, const nlohmann::detail::exception& ex);
// Where in `text` the first array or object nesting deeper than kMaxDepth opens, in the words
// DescribeParseError uses ("línea 1, columna 65"); empty when none does. ErrTooDeep() carries
// no place, since the readers stop before they would count one.
std::string TooDeepAt(std::string_view text);

// What a reader found or wanted in a document.
enum class Kind { kNull, kBool, kInteger, kNumber, kText, kList, kObject };
Kind KindOf(const Value& v);
// "un texto", "un número entero", "una lista", ...
std::string_view KindText(Kind k);
// "se esperaba un número entero en «folio», no un texto"; without `where`, no " en «…»".
Error Unexpected(Kind want, std::string_view where, Kind found);
Error Unexpected(Kind want, std::string_view where, const Value& found);
// "se esperaba <want> en «where»", for values of the right kind but the wrong form (a date).
Error Expected(std::string_view want, std::string_view where);
// "número fuera de rango en «where»".
Error OutOfRange(std::string_view where);
// "where.key", or the key alone at the top; "where[3]" for list elements.
std::string Member(std::string_view where, std::string_view key);
std::string Element(std::string_view where, std::size_t index);

}  // namespace pos::json
