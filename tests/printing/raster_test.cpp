// Pictures to ESC/POS raster bytes: the header, the dot threshold, transparency, scaling, and
// the stamp block of non-fiscal receipts.
#include "printing/raster.h"

#define ZX_USE_UTF8 1  // the reader answers in UTF-8 text
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include "printing/png.h"
#include "printing/printer.h"
#include "printing/stamp_image.h"

namespace pos::printing {
namespace {

// Rows of one colour: every pixel `px` (its channel bytes), each row behind a "none" filter.
std::string Rows(int width, int height, const std::string& px) {
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows += '\0';
    for (int x = 0; x < width; ++x) rows += px;
  }
  return rows;
}

std::string Grey(int width, int height, uint8_t v) {
  return EncodePNG(width, height, PNGColor::kGrey,
                   Rows(width, height, std::string(1, static_cast<char>(v))));
}

TEST(Raster, HeaderRowsAndTheUnusedBitsOfTheLastByte) {
  // 10 dots wide: two bytes a row, the last six bits of the second byte unused.
  auto r = EscposRasterImage(Grey(10, 3, 0), 576);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 8u + 2 * 3);
  EXPECT_EQ(r->substr(0, 8), std::string("\x1d\x76\x30\x00\x02\x00\x03\x00", 8));
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(static_cast<uint8_t>((*r)[8 + 2 * y]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>((*r)[9 + 2 * y]), 0xC0);
  }
}

TEST(Raster, DotsFollowTheLeftmostBitAndThePixelsPosition) {
  // One row of 9: a dark pixel at x = 0 and x = 8, white elsewhere.
  std::string rows(1, '\0');
  for (int x = 0; x < 9; ++x) rows += (x == 0 || x == 8) ? '\x00' : '\xff';
  auto r = EscposRasterImage(EncodePNG(9, 1, PNGColor::kGrey, rows), 576);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->substr(8), std::string("\x80\x80", 2));
}

TEST(Raster, TheDotThresholdAndTransparentPixels) {
  struct Case {
    const char* name;
    PNGColor color;
    std::string px;
    bool dot;
  };
  const Case cases[] = {
      {"grey 127 prints", PNGColor::kGrey, "\x7f", true},
      {"grey 128 does not", PNGColor::kGrey, "\x80", false},
      {"RGB 127 prints", PNGColor::kRGB, "\x7f\x7f\x7f", true},
      {"RGB 128 does not", PNGColor::kRGB, "\x80\x80\x80", false},
      {"pure red is dark enough", PNGColor::kRGB, std::string("\xff\x00\x00", 3), true},
      {"fully transparent white prints", PNGColor::kRGBA, std::string("\xff\xff\xff\x00", 4), true},
      {"opaque white does not", PNGColor::kRGBA, "\xff\xff\xff\xff", false},
      {"half-transparent white prints", PNGColor::kGreyAlpha, "\xff\x7f", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = EscposRasterImage(EncodePNG(1, 1, c.color, Rows(1, 1, c.px)), 576);
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_EQ(r->size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>((*r)[8]), c.dot ? 0x80 : 0x00);
  }
}

TEST(Raster, AWidePictureIsReducedToThePaperAndANarrowOneKept) {
  // 800 × 200, left half black, right half white, on 58 mm paper: 384 × 96 dots.
  std::string rows;
  for (int y = 0; y < 200; ++y) {
    rows += '\0';
    for (int x = 0; x < 800; ++x) rows += x < 400 ? '\x00' : '\xff';
  }
  auto r = EscposRasterImage(EncodePNG(800, 200, PNGColor::kGrey, rows), 384);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->substr(0, 8), std::string("\x1d\x76\x30\x00\x30\x00\x60\x00", 8));  // 48 × 96
  ASSERT_EQ(r->size(), 8u + 48 * 96);
  // Nearest neighbour: dots 0..191 come from the black half.
  EXPECT_EQ(r->substr(8, 24), std::string(24, '\xff'));
  EXPECT_EQ(r->substr(8 + 24, 24), std::string(24, '\0'));

  auto narrow = EscposRasterImage(Grey(20, 4, 0), 384);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->substr(4, 4), std::string("\x03\x00\x04\x00", 4));  // never enlarged
  EXPECT_EQ(ScaleImageToMaxWidth(*DecodePNG(Grey(20, 4, 0)), 0).width, 20);
}

TEST(Raster, BrokenPicturesFailWithTheirCause) {
  auto bad = EscposRasterImage("not a png", 384);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("decode png pdf417: ")) << bad.error().Message();
  std::string png = Grey(4, 4, 0);
  png[png.size() - 20] ^= 0x55;  // inside the image data: the checksum no longer matches
  EXPECT_FALSE(EscposRasterImage(png, 384));
  EXPECT_FALSE(EscposRasterImage(png.substr(0, 40), 384));
}

TEST(Raster, TheStampBlockIsTheSameOnBothPaperWidths) {
  for (int64_t mm : {80, 58}) {
    SCOPED_TRACE(mm);
    config::Config cfg;
    cfg.printing.paper_width_mm = mm;
    auto block = DnfPDF417ESCPosFor(&cfg);
    ASSERT_TRUE(block) << block.error().Message();
    ASSERT_EQ(block->size(), 4492u);
    EXPECT_EQ(block->substr(0, 3), "\x1b\x61\x01");
    EXPECT_EQ(block->substr(3, 8), std::string("\x1d\x76\x30\x00\x25\x00\x79\x00", 8));
    EXPECT_EQ(block->substr(block->size() - 4), std::string("\n\x1b\x61\x00", 4));
    // The picture is a real bar code shape: some dots, not all.
    std::string dots = block->substr(11, 37 * 121);
    EXPECT_NE(dots, std::string(dots.size(), '\0'));
    EXPECT_NE(dots, std::string(dots.size(), '\xff'));
  }
  auto decoded = DecodePNG(StampPNG());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, kStampWidth);
  EXPECT_EQ(decoded->height, kStampHeight);
}

// The printed dots, read back as a picture, are a symbol a PDF417 reader decodes.
TEST(DnfStamp, ThePrintedRasterDecodesAsPDF417) {
  config::Config cfg;
  cfg.printing.paper_width_mm = 80;
  auto block = DnfPDF417ESCPosFor(&cfg);
  ASSERT_TRUE(block) << block.error().Message();
  const std::string raster = block->substr(3);  // after ESC a 1
  ASSERT_EQ(raster.substr(0, 4), std::string("\x1d\x76\x30\x00", 4));
  auto byte = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(raster[i])); };
  const int row_bytes = byte(4) + 256 * byte(5);
  const int height = byte(6) + 256 * byte(7);
  const int width = row_bytes * 8;
  std::vector<uint8_t> lum(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int dots = byte(8 + static_cast<size_t>(y * row_bytes + x / 8));
      lum[static_cast<size_t>(y * width + x)] = (dots >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  ZXing::Result read = ZXing::ReadBarcode(
      ZXing::ImageView(lum.data(), width, height, ZXing::ImageFormat::Lum), hints);
  ASSERT_TRUE(read.isValid());
  EXPECT_EQ(read.format(), ZXing::BarcodeFormat::PDF417);
  EXPECT_EQ(read.text(), kStampText);
}

}  // namespace
}  // namespace pos::printing
