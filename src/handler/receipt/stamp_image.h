#pragma once
// The stamp picture of non-fiscal receipts: a neutral placeholder in the shape of a
// two-dimensional bar code (291 × 121 pixels, 8-bit RGB PNG) drawn by this program, and the
// checked data URL through which the receipt page shows it.
#include <string>
#include <string_view>

namespace pos::handler {

inline constexpr int kStampWidth = 291;
inline constexpr int kStampHeight = 121;

// The PNG file's bytes; drawn once, the same on every call.
const std::string& StampPNG();

// "data:image/png;base64," and the standard base64 of `png`.
std::string PNGDataURL(std::string_view png);

// True only for "data:image/png;base64," followed by well-formed standard base64 that starts
// with the PNG signature: nothing else can reach an attribute through the template modifier.
bool IsPNGDataURL(std::string_view url);

// Registers the template modifier x-png-data-url, which writes a value that passes
// IsPNGDataURL unescaped and anything else as nothing. Must run before templates are parsed;
// it also runs by itself when the program starts.
void RegisterStampModifier();

}  // namespace pos::handler
