#pragma once
// How the selling screen reads the numbers its forms send.
#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace pos::handler {

// The till's whole numbers are read by the screens' one reader (screen::ParseWholeNumber:
// optional sign, decimal digits, nothing else) with one fallback rule: text it does not take,
// and numbers past the 64-bit range (which it saturates), give the route's `fallback`.
int64_t WholeNumberOr(std::string_view text, int64_t fallback);
// Quantity of a product to add: anything that is not a whole number above 0 counts as 1.
int64_t ParseAddQuantity(std::string_view text);
// Line index or new quantity of a line: anything unreadable counts as 0.
int64_t ParseIndexOrZero(std::string_view text);
// The factor typed at the prompt, a quantity with a decimal comma or point ("0,5", "1.15"; see
// screen::fields::kFactor for its places and bound). What does not read, and 0, is refused in
// the screen's words: never a silent 1, nor "0,5" taken as 5.
Result<double> ParseFactor(std::string_view text);
inline constexpr char kFactorZero[] = "La cantidad debe ser mayor que cero";

}  // namespace pos::handler
