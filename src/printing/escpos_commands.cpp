#include "printing/escpos_commands.h"

#include <fmt/core.h>

#include "base/text.h"
#include "crypto/crypto.h"

namespace pos::printing {

Result<std::string> ParseHexCmd(std::string_view input) {
  std::string s = text::ReplaceAll(input, " ", "");
  s = text::ReplaceAll(s, "0x", "");
  s = text::ReplaceAll(s, "0X", "");
  if (s.size() % 2 != 0) {
    return Fail(fmt::format("longitud impar en secuencia hex: {}", text::Quote(s)));
  }
  return crypto::HexDecode(s);
}

}  // namespace pos::printing
