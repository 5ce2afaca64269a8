/*
 * Draws a fixed picture pixel by pixel and hands it out as PNG bytes. StampPNG has DrawRows paint
 * the raw pixels on its first call, encodes them and keeps the result for later calls. No input
 * reaches the drawing, so the constants and the starting seed alone decide the picture.
 */
#include "printing/stamp_image.h"

#include <cstdint>
#include <vector>

#include "printing/png.h"

namespace pos::printing {

namespace {

// Black modules on white: a fixed start and stop column group around rows of a fixed
// pseudo-random pattern, like a stacked bar code; it encodes nothing.
std::vector<uint8_t> DrawRows() {
  constexpr int kQuiet = 6, kModule = 3, kRowHeight = 9;
  constexpr std::string_view kStart = "11111111010101000";
  constexpr std::string_view kStop = "111111101000101001";
  const int modules = (kStampWidth - 2 * kQuiet) / kModule;
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(kStampHeight) * (1 + 3 * kStampWidth));
  uint32_t seed = 0x2545F491u;
  std::vector<bool> dark(static_cast<size_t>(modules));
  for (int y = 0; y < kStampHeight; ++y) {
    const bool inside = y >= kQuiet && y < kStampHeight - kQuiet;
    if (inside && (y - kQuiet) % kRowHeight == 0) {
      for (int m = 0; m < modules; ++m) {
        // The seed moves on at every column, even the start and stop ones that ignore it. Skipping
        // those would change the picture.
        seed = seed * 1664525u + 1013904223u;
        const size_t i = static_cast<size_t>(m);
        const size_t from_end = static_cast<size_t>(modules - 1 - m);
        if (i < kStart.size()) {
          dark[i] = kStart[i] == '1';
        } else if (from_end < kStop.size()) {
          // Aligned to the right edge: with 93 modules, column 92 takes the last character of
          // kStop and column 75 its first.
          dark[i] = kStop[kStop.size() - 1 - from_end] == '1';
        } else {
          dark[i] = ((seed >> 16) & 1) != 0;
        }
      }
    }
    raw.push_back(0);  // filter: none
    for (int x = 0; x < kStampWidth; ++x) {
      int m = (x - kQuiet) / kModule;
      // The tests before the lookup keep the index in range: x = 285 gives m = 93, one past the
      // end.
      bool on = inside && x >= kQuiet && m < modules && dark[static_cast<size_t>(m)];
      uint8_t v = on ? 0x11 : 0xFF;
      raw.push_back(v);
      raw.push_back(v);
      raw.push_back(v);
    }
  }
  return raw;
}

}  // namespace

const std::string& StampPNG() {
  static const std::string png = [] {
    std::vector<uint8_t> raw = DrawRows();
    return EncodePNG(kStampWidth, kStampHeight, PNGColor::kRGB,
                     std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  }();
  return png;
}

}  // namespace pos::printing
