#pragma once
// The stamp picture of non-fiscal receipts, shown by the receipt page and printed on the ticket:
// a neutral placeholder in the shape of a two-dimensional bar code (291 × 121 pixels, 8-bit RGB
// PNG) drawn by this program. It encodes nothing and never changes with the sale.
#include <string>

namespace pos::printing {

inline constexpr int kStampWidth = 291;
inline constexpr int kStampHeight = 121;

// The PNG file's bytes; drawn once, the same on every call. Thread-safe.
const std::string& StampPNG();

}  // namespace pos::printing
