#pragma once
// A small PNG reader for the pictures the tickets print: every colour type at every bit depth
// (palette and grey transparency included), not interlaced. Pixels come out as 16-bit RGBA
// premultiplied by alpha, the form the dot test reads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pos::printing {

struct Pixel {
  uint16_t r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..65535
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;  // row after row from the top
  const Pixel& At(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

enum class PNGColor : uint8_t { kGrey = 0, kRGB = 2, kGreyAlpha = 4, kRGBA = 6 };

// An 8-bit picture of `width` × `height` from its rows, each a filter byte (0: none) and the
// samples; "" when the rows do not match the size or cannot be compressed.
std::string EncodePNG(int width, int height, PNGColor color, std::string_view rows);

// Fails on a bad signature, a damaged or truncated stream, an interlaced picture or one of
// more than 16 million pixels.
Result<Image> DecodePNG(std::string_view png);

}  // namespace pos::printing
