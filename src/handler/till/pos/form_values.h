#pragma once
// How the selling screen reads the numbers its forms send.
#include <cstdint>
#include <string_view>

namespace pos::handler {

// The till's whole numbers are read by the screens' one reader (screen::ParseWholeNumber:
// optional sign, decimal digits, nothing else) with one fallback rule: text it does not take,
// and numbers past the 64-bit range (which it saturates), give the route's `fallback`.
int64_t WholeNumberOr(std::string_view text, int64_t fallback);
// Quantity of a product to add: anything that is not a whole number above 0 counts as 1.
int64_t ParseAddQuantity(std::string_view text);
// Line index or new quantity of a line: anything unreadable counts as 0.
int64_t ParseIndexOrZero(std::string_view text);
// A factor typed with a decimal comma or point ("1,5", "0.75"); anything that is not a finite
// number in 0 < f <= 1000 counts as 1.
double ParseFactor(std::string_view text);

inline constexpr double kMaxFactor = 1000;
// The factor prompt takes hundredths ("1,15").
inline constexpr int64_t kFactorDecimals = 2;

}  // namespace pos::handler
