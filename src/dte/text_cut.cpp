#include "dte/text_cut.h"

#include "base/text.h"

namespace pos::dte {

std::string CutBytes(std::string_view s, size_t max_bytes) {
  return text::ToValidUTF8(s.substr(0, max_bytes));
}

std::string_view CutText(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t end = max_bytes;
  // Back to the start of the character the cut would split (at most three bytes: longer runs
  // of continuation bytes are not one character).
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++i) {
    --end;
  }
  return s.substr(0, end);
}

}  // namespace pos::dte
