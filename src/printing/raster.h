#pragma once
// Pictures as ESC/POS raster images (GS v 0): one bit per dot, rows from the top, bit 7 the
// leftmost dot of each byte, the unused low bits of a row's last byte zero.
#include <string>
#include <string_view>

#include "base/error.h"
#include "printing/png.h"

namespace pos::printing {

// Dark enough to print: (299 R + 587 G + 114 B) / 1000 of the premultiplied 16-bit channels is
// below 32768. Alpha is not looked at, so a fully transparent pixel prints.
bool IsBlackPixel(const Pixel& p);

// Nearest-neighbour reduction to `max_width` (height in proportion, at least 1), through 8-bit
// channels. Never enlarges; a max_width of 0 or less keeps the picture.
Image ScaleImageToMaxWidth(const Image& img, int max_width);

// 1D 76 30 00, bytes per row and rows (each low byte first), then the dots. Errors: "decode png
// pdf417: " and the decoder's cause; "imagen pdf417 inválida" for an empty picture.
Result<std::string> EscposRasterImage(std::string_view png, int max_width);

}  // namespace pos::printing
