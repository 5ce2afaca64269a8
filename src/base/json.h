#pragma once
// JSON in the exact bytes browsers, files and peers compare: keys in insertion order, `&<>`
// escaped, invalid UTF-8 replaced, numbers in shortest form. Include this header only in .cpp
// files that build or read JSON; record headers stay free of it.
#include <nlohmann/json.hpp>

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

// Parses a whole document; trailing non-space text is an error.
Result<Value> Parse(std::string_view text);

// Object key look-up of the configuration files: exact match first, then case-insensitive.
const Value* FindKey(const Value& object, std::string_view key);

// Typed readers for configuration-style documents. A missing key or a null leaves `out` as it
// was; a value of the wrong type fails with a message naming `where` (for example
// "server.port").
Status ReadString(const Value& object, std::string_view key, std::string& out,
                  std::string_view where);
Status ReadBool(const Value& object, std::string_view key, bool& out, std::string_view where);
Status ReadInt(const Value& object, std::string_view key, int64_t& out, std::string_view where);
Status ReadInt(const Value& object, std::string_view key, int& out, std::string_view where);
Status ReadDouble(const Value& object, std::string_view key, double& out, std::string_view where);

}  // namespace pos::json
