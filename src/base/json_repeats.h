#pragma once
// Readers that refuse an object naming one key twice. JSON readers keep the last value, but a
// document that says two things under one name is no document to act on: a dump whose second
// "tables" is empty would empty every table. The readers of json.h with one more choice; apart
// from json.h, so the many files that read JSON the ordinary way do not depend on it.
#include <iosfwd>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace pos::json {

// kRefuse stops the reading at the second key with RepeatedKey(key) (caused by
// ErrRepeatedKey()), keys compared byte for byte, each object on its own.
enum class RepeatedKeys { kKeepLast, kRefuse };
const Error& ErrRepeatedKey();
// "la clave «tables» aparece dos veces", the key shown as one line; also for readers that
// match names without regard to case.
Error RepeatedKey(std::string_view key);

// Parse, ParseFirst and SaxParse of json.h, with `keys` deciding what a repeated key does (the
// others keep the last). `sax` never sees a refused key.
Result<Value> Parse(std::string_view text, RepeatedKeys keys);
Result<Value> ParseFirst(std::string_view text, RepeatedKeys keys);
Result<bool> SaxParse(std::string_view text, Sax& sax, bool strict, RepeatedKeys keys);
Result<bool> SaxParse(std::istream& in, Sax& sax, bool strict, RepeatedKeys keys);

}  // namespace pos::json
