#pragma once
// JSON in the exact bytes browsers, files and peers compare: keys in insertion order, `&<>`
// escaped, invalid UTF-8 replaced, numbers in shortest form. Include this header only in .cpp
// files that build or read JSON; record headers stay free of it.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::json {

using Value = nlohmann::ordered_json;

// Compact form, the bytes peers and stored files expect (no final line break).
std::string Write(const Value& v);
// Indented form: each level by `indent`, "key": value, empty containers as {} and [].
std::string WriteIndent(const Value& v, std::string_view indent = "  ");
// A JSON string literal with the escapes above.
void AppendString(std::string& out, std::string_view s);

// Every document is refused once it nests arrays and objects deeper than this, before any of
// it deeper is built: a value's copy, its writer and the walks over it recurse once per level,
// so an outside document nested a hundred thousand times would otherwise exhaust the stack of
// the thread reading it. The documents this system writes and reads nest a handful of levels.
inline constexpr std::size_t kMaxDepth = 64;

// The error of a document nested deeper than kMaxDepth; compare with Is().
const Error& ErrTooDeep();

// Parses a whole document; trailing non-space text is an error, and so is nesting deeper than
// kMaxDepth (ErrTooDeep()); a text that is not JSON fails with DescribeParseError's Spanish
// (base/json_errors.h).
Result<Value> Parse(std::string_view text);
// Parses the first value of `text` and leaves what follows it unread; errors as Parse.
Result<Value> ParseFirst(std::string_view text);

// A reader fed event by event (nlohmann's SAX interface), for documents too big to hold whole.
using Sax = nlohmann::json_sax<Value>;
// Feeds `text` or `in` to `sax`, stopping with ErrTooDeep() at the first array or object that
// would nest deeper than kMaxDepth (`sax` never sees it). Otherwise true when the document was
// read to its end (with `strict`, nothing but blanks after it), false when `sax` stopped the
// reading or the text is not JSON: `sax` was told why.
Result<bool> SaxParse(std::string_view text, Sax& sax, bool strict = true);
Result<bool> SaxParse(std::istream& in, Sax& sax, bool strict = true);

// Object key look-up of the configuration files: exact match first, then case-insensitive.
const Value* FindKey(const Value& object, std::string_view key);

// Typed readers for configuration-style documents. A missing key or a null leaves `out` as it
// was; a value of the wrong type fails with json::Unexpected naming `where` (for example
// "server.port").
Status ReadString(const Value& object, std::string_view key, std::string& out,
                  std::string_view where);
Status ReadBool(const Value& object, std::string_view key, bool& out, std::string_view where);
Status ReadInt(const Value& object, std::string_view key, int64_t& out, std::string_view where);
Status ReadInt(const Value& object, std::string_view key, int& out, std::string_view where);
Status ReadDouble(const Value& object, std::string_view key, double& out, std::string_view where);

}  // namespace pos::json
