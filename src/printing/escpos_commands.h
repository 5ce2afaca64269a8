#pragma once
// Printer commands configured as hexadecimal text ("1D 56 42 00", "0x1b0x70...").
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::printing {

inline constexpr char kDefaultPaperCutCmd[] = "1D 56 42 00";       // GS V 66 0: feed and cut
inline constexpr char kDefaultCashDrawerCmd[] = "1B 70 00 19 FA";  // ESC p 0 25 250: pin 2 pulse

// Blanks and every "0x"/"0X" removed, then pairs of hexadecimal digits (either case). Errors:
// "longitud impar en secuencia hex: %q", or "encoding/hex: invalid byte: U+002D '-'" naming the
// first character that is not a digit.
Result<std::string> ParseHexCmd(std::string_view text);

}  // namespace pos::printing
