#pragma once
// Byte limits on texts sent to the tax-document service or quoted from it.
#include <cstddef>
#include <string>
#include <string_view>

namespace pos::dte {

// The first `max_bytes` bytes; a character split by the cut leaves its bytes as U+FFFD, one
// each (the service's field limits are in bytes).
std::string CutBytes(std::string_view s, size_t max_bytes);
// The longest start of `s` of at most `max_bytes` bytes that splits no character.
std::string_view CutText(std::string_view s, size_t max_bytes);

}  // namespace pos::dte
