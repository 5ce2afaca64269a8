#include "printing/escpos_commands.h"

#include <fmt/core.h>

#include "base/text.h"

namespace pos::printing {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> ParseHexCmd(std::string_view input) {
  std::string s = text::ReplaceAll(input, " ", "");
  s = text::ReplaceAll(s, "0x", "");
  s = text::ReplaceAll(s, "0X", "");
  if (s.size() % 2 != 0) {
    return Fail(fmt::format("longitud impar en secuencia hex: {}", text::Quote(s)));
  }
  std::string out;
  out.reserve(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    for (size_t k = i; k < i + 2; ++k) {
      if (HexDigit(s[k]) < 0) {
        return Fail(fmt::format("carácter no hexadecimal en secuencia hex: {}",
                                text::Quote(std::string_view(&s[k], 1))));
      }
    }
    out += static_cast<char>(HexDigit(s[i]) << 4 | HexDigit(s[i + 1]));
  }
  return out;
}

}  // namespace pos::printing
