/*
 * Turns a PNG into the byte sequence an ESC/POS printer draws as a bitmap. The picture is decoded,
 * reduced if it is wider than allowed, then thresholded pixel by pixel into packed bits behind an
 * eight-byte header. Decoding failures and unusable sizes come back as errors before any output is
 * built.
 */
#include "printing/raster.h"

#include <algorithm>
#include <cstdint>

namespace pos::printing {

bool IsBlackPixel(const Pixel& p) {
  // The weights add up to 1000, so the largest sum is 65,535,000 and fits 32 bits. Full red gives
  // 19594 and prints black; full green gives 38469 and stays white.
  uint32_t y = (299u * p.r + 587u * p.g + 114u * p.b) / 1000u;
  return y < 0x8000u;
}

Image ScaleImageToMaxWidth(const Image& img, int max_width) {
  if (max_width <= 0 || img.width <= max_width || img.height <= 0) return img;
  Image out;
  out.width = max_width;
  // The product is taken in 64 bits so that large pictures don't overflow. Reducing 1000 x 200 to
  // a width of 384 gives 76 rows, and a very flat picture keeps at least one.
  out.height = std::max(1, static_cast<int>(int64_t{max_width} * img.height / img.width));
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  // The new picture keeps 8 bits a channel, as the printer path always has.
  auto narrow = [](uint16_t v) { return static_cast<uint16_t>((v >> 8) * 257); };
  for (int y = 0; y < out.height; ++y) {
    // Rounding down keeps the source index inside the picture, since y stays below out.height. The
    // same holds for sx: column 383 of 384 reads column 997 of 1000.
    int sy = static_cast<int>(int64_t{y} * img.height / out.height);
    for (int x = 0; x < out.width; ++x) {
      int sx = static_cast<int>(int64_t{x} * img.width / out.width);
      const Pixel& s = img.At(sx, sy);
      out.pixels[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
          {narrow(s.r), narrow(s.g), narrow(s.b), narrow(s.a)};
    }
  }
  return out;
}

Result<std::string> EscposRasterImage(std::string_view png, int max_width) {
  auto decoded = DecodePNG(png);
  if (!decoded) return Fail("decode png pdf417", decoded.error());
  // Most pictures already fit: no copy then.
  const bool fits = max_width <= 0 || decoded->width <= max_width;
  Image scaled = fits ? Image{} : ScaleImageToMaxWidth(*decoded, max_width);
  const Image& img = fits ? *decoded : scaled;
  if (img.width <= 0 || img.height <= 0) return Fail("imagen pdf417 inválida");
  // Rounds up to whole bytes: a width of 10 takes 2 bytes per row, leaving six bits unused.
  const size_t per_row = (static_cast<size_t>(img.width) + 7) / 8;
  const size_t rows = static_cast<size_t>(img.height);
  // The header holds both figures in 16 bits.
  if (per_row > 0xffff || rows > 0xffff) return Fail("imagen pdf417 inválida");
  std::string out = {'\x1d',
                     '\x76',
                     '\x30',
                     '\x00',
                     static_cast<char>(per_row & 0xff),
                     static_cast<char>(per_row >> 8),
                     static_cast<char>(rows & 0xff),
                     static_cast<char>(rows >> 8)};
  // Zero bits are white dots, so the loop below only has to set the black ones, and the padding at
  // the end of each row is already correct.
  out.resize(8 + per_row * rows, '\0');
  for (size_t y = 0; y < rows; ++y) {
    for (size_t x = 0; x < static_cast<size_t>(img.width); ++x) {
      if (IsBlackPixel(img.At(static_cast<int>(x), static_cast<int>(y)))) {
        // For x = 10 this sets bit 0x20 in the row's second byte: 10 / 8 is 1, and 0x80 shifted
        // right by 2 is 0x20.
        out[8 + y * per_row + x / 8] |= static_cast<char>(0x80u >> (x % 8));
      }
    }
  }
  return out;
}

}  // namespace pos::printing
