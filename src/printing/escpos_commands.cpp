/*
 * Hands configured command text to the shared hexadecimal reader, errors included.
 */
#include "printing/escpos_commands.h"

#include "base/text_kinds.h"

namespace pos::printing {

Result<std::string> ParseHexCmd(std::string_view input) {
  return text::ReadHexCommand(input);
}

}  // namespace pos::printing
