/*
 * Cuts texts by bytes: CutBytes repairs a split character afterwards, CutText stops before it.
 */
#include "dte/text_cut.h"

#include "base/text.h"

namespace pos::dte {

std::string CutBytes(std::string_view s, size_t max_bytes) {
  return text::ToValidUTF8(s.substr(0, max_bytes));
}

std::string_view CutText(std::string_view s, size_t max_bytes) {
  return text::CutUTF8(s, max_bytes);
}

}  // namespace pos::dte
