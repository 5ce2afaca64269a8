/*
 * Checks the stamp picture byte by byte, then the text that carries it into a page. StampPNG
 * supplies the bytes, PNGDataURL turns them into a base64 URL, IsPNGDataURL decides which URLs
 * pass, and the registered template modifier applies that decision while a page is drawn. The same
 * good URL, built from the real picture, is the one that has to survive both the check and the
 * template.
 */
#include "handler/till/receipt/stamp_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/json.h"
#include "handler/common/view/view.h"

namespace pos::handler {
namespace {

// PNG stores its integers big-endian, so the first byte is the highest. Going through unsigned
// char keeps bytes of 0x80 and above from being sign-extended. The caller must leave four bytes
// after at.
uint32_t U32(const std::string& s, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

TEST(StampImage, IsAnRGBPictureOfTheStampSizeWithValidChunks) {
  const std::string& png = StampPNG();
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(U32(png, 16), 291u);
  EXPECT_EQ(U32(png, 20), 121u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 2);  // RGB

  // Every chunk's CRC holds, and the pixels inflate to 121 rows of a filter byte and 291 × 3.
  std::string idat;
  // The walk starts after the 8-byte signature. A chunk is length, type, data and CRC, so it takes
  // 12 + len bytes, and the CRC covers type and data but not the length.
  for (size_t at = 8; at < png.size();) {
    uint32_t len = U32(png, at);
    std::string type = png.substr(at + 4, 4);
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4));
    EXPECT_EQ(crc, U32(png, at + 8 + len)) << type;
    if (type == "IDAT") idat += png.substr(at + 8, len);
    at += 12 + len;
  }
  // The 16 spare bytes let a slightly too long picture inflate, so that the exact size check below
  // reports it: 121 × 874 = 105754.
  std::string raw(121 * (1 + 291 * 3) + 16, '\0');
  uLongf size = raw.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                       reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
            Z_OK);
  EXPECT_EQ(size, 121u * (1 + 291 * 3));
  // Equal addresses show that both calls hand out the same string, not two equal ones.
  EXPECT_EQ(&png, &StampPNG());
}

TEST(StampImage, OnlyAWellFormedPNGDataURLPasses) {
  const std::string good = PNGDataURL(StampPNG());
  EXPECT_TRUE(IsPNGDataURL(good));
  // Three, two and one input bytes cover base64 with no, one and two padding signs.
  EXPECT_EQ(PNGDataURL("abc"), "data:image/png;base64,YWJj");
  EXPECT_EQ(PNGDataURL("ab"), "data:image/png;base64,YWI=");
  EXPECT_EQ(PNGDataURL("a"), "data:image/png;base64,YQ==");
  const std::string bad[] = {
      "",
      "javascript:alert(1)",
      "data:image/svg+xml;base64,iVBORw0KGgo=",
      "data:text/html;base64,iVBORw0KGgo=",
      "data:image/png;base64,YWJj",  // not a PNG
      "data:image/png;base64,iVBORw0KGgo\"><script>",
      "data:image/png;base64,iVBORw0KGgoAA",  // length not a multiple of 4
      "data:image/png;base64,iVBORw0KGgo=AAAA",
      good + " onerror=alert(1)",
  };
  for (const auto& url : bad) EXPECT_FALSE(IsPNGDataURL(url)) << url;
}

TEST(StampImage, TheModifierWritesACheckedURLUnchangedAndAnythingElseAsNothing) {
  RegisterStampModifier();
  auto set = view::TemplateSet::Build(std::vector<view::TemplateSource>{
      {"t.html", "{{%AUTOESCAPE context=\"HTML\"}}<img src=\"{{U:x-png-data-url}}\">"}});
  ASSERT_TRUE(set) << set.error().Message();
  const std::string good = PNGDataURL(StampPNG());
  auto out = (*set)->Render("t.html", view::Model{{"U", good}});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "<img src=\"" + good + "\">");
  // A refused value leaves the attribute empty, while the rest of the tag is still written.
  for (std::string bad : {"javascript:alert(1)", "data:image/png;base64,iVBORw0KGgo\"x"}) {
    auto r = (*set)->Render("t.html", view::Model{{"U", bad}});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "<img src=\"\">") << bad;
  }
}

}  // namespace
}  // namespace pos::handler
