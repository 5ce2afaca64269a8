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

// The offending byte as a code point, with the character itself when it is printable ASCII.
std::string InvalidByte(unsigned char c) {
  if (c >= 0x20 && c < 0x7f) return fmt::format("U+{:04X} '{}'", c, static_cast<char>(c));
  return fmt::format("U+{:04X}", c);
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
    int hi = HexDigit(s[i]);
    int lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) {
      unsigned char bad = static_cast<unsigned char>(hi < 0 ? s[i] : s[i + 1]);
      return Fail("encoding/hex: invalid byte: " + InvalidByte(bad));
    }
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace pos::printing
