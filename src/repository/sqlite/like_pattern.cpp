#include "repository/sqlite/like_pattern.h"

namespace pos::sqlite {

std::string ContainsPattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '%';
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

}  // namespace pos::sqlite
