#pragma once
// The checked data URL through which the receipt page shows the stamp picture of non-fiscal
// receipts (the same picture the ticket prints).
#include <string>
#include <string_view>

#include "printing/stamp_image.h"

namespace pos::handler {

using printing::kStampHeight;
using printing::kStampWidth;
using printing::StampPNG;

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
