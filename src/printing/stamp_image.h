#pragma once
// The stamp picture of non-fiscal receipts, shown by the receipt page and printed on the ticket:
// a PDF417 symbol (291 × 121 pixels, 8-bit RGB PNG) that reads "DOCUMENTO NO FISCAL", drawn by
// this program from the symbol's module rows. It never changes with the sale.
#include <string>

namespace pos::printing {

inline constexpr int kStampWidth = 291;
inline constexpr int kStampHeight = 121;
inline constexpr char kStampText[] = "DOCUMENTO NO FISCAL";

// The PNG file's bytes; drawn once, the same on every call. Thread-safe.
const std::string& StampPNG();

}  // namespace pos::printing
