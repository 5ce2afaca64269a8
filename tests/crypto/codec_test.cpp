/*
 * Tests the text encodings for binary data: Base64 in four variants, made from two alphabets with
 * or without '=' padding, and hex. Encoding returns the text directly, while decoding can fail and
 * returns a result to check. Base64 errors name the position of the offending input byte, and the
 * tests fix that position as well as the refusal.
 */
#include <gtest/gtest.h>

#include "crypto/crypto.h"

namespace pos::crypto {
namespace {

// RFC 4648 section 10, in every variant.
TEST(Base64, EncodesRfc4648Vectors) {
  struct Case {
    // std is the padded form, raw the same text without '='.
    const char *in, *std, *raw;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    // None of these vectors produces '+' or '/', so both alphabets give the same text and only the
    // padding differs.
    EXPECT_EQ(EncodeBase64(c.in, Base64::kStd), c.std);
    EXPECT_EQ(EncodeBase64(c.in, Base64::kUrl), c.std);
    EXPECT_EQ(EncodeBase64(c.in, Base64::kRawStd), c.raw);
    EXPECT_EQ(EncodeBase64(c.in, Base64::kRawUrl), c.raw);
    EXPECT_EQ(*DecodeBase64(c.std, Base64::kStd), c.in);
    EXPECT_EQ(*DecodeBase64(c.std, Base64::kUrl), c.in);
    EXPECT_EQ(*DecodeBase64(c.raw, Base64::kRawStd), c.in);
    EXPECT_EQ(*DecodeBase64(c.raw, Base64::kRawUrl), c.in);
  }
}

TEST(Base64, AlphabetsDifferOnlyInTwoCharacters) {
  // The bits 11111011 11111111 10111111 regroup into the sextets 62, 63, 62, 63, exactly the two
  // values on which the alphabets differ.
  std::string bytes("\xfb\xff\xbf", 3);
  EXPECT_EQ(EncodeBase64(bytes, Base64::kStd), "+/+/");
  EXPECT_EQ(EncodeBase64(bytes, Base64::kRawUrl), "-_-_");
  EXPECT_EQ(*DecodeBase64("-_-_", Base64::kRawUrl), bytes);
  EXPECT_FALSE(DecodeBase64("-_-_", Base64::kStd));
  EXPECT_FALSE(DecodeBase64("+/+/", Base64::kRawUrl));
}

TEST(Base64, DecodedLengthExcludesPadding) {
  // The padding is not data: eight bytes encode to twelve characters with one '='.
  std::string eight(8, '\x01');
  auto enc = EncodeBase64(eight);
  EXPECT_EQ(enc, "AQEBAQEBAQE=");
  // Twelve characters carry 9 bytes at 3 per group of 4, less one for the '='.
  EXPECT_EQ(DecodeBase64(enc)->size(), 8u);
  EXPECT_EQ(DecodeBase64("AQ==")->size(), 1u);
}

TEST(Base64, RejectsMalformedInput) {
  struct Case {
    const char* in;
    Base64 variant;
    // Positions count from zero. Missing padding is reported where the text ends, 2 for "Zg"; the
    // lone Y in "Zm9vY" is reported at its own place, 4, since six bits cannot make a byte.
    const char* error;
  } cases[] = {
      {"Zg", Base64::kStd, "illegal base64 data at input byte 2"},  // padding missing
      {"Zg=", Base64::kStd, "illegal base64 data at input byte 3"},
      {"Z===", Base64::kStd, "illegal base64 data at input byte 1"},
      {"Zg==Zg==", Base64::kStd, "illegal base64 data at input byte 4"},  // data after padding
      {"Zm9v!", Base64::kStd, "illegal base64 data at input byte 4"},
      {"Zg==", Base64::kRawStd, "illegal base64 data at input byte 2"},   // raw forms have no '='
      {"Zm9vY", Base64::kRawUrl, "illegal base64 data at input byte 4"},  // one lone sextet
      {"a b=", Base64::kStd, "illegal base64 data at input byte 1"},
  };
  for (const auto& c : cases) {
    auto r = DecodeBase64(c.in, c.variant);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().Message(), c.error) << c.in;
  }
  // Line breaks are skipped, as mail-style encoders insert them.
  EXPECT_EQ(*DecodeBase64("Zm9v\r\nYmFy"), "foobar");
}

TEST(Hex, RoundTripAndErrors) {
  // The explicit length matters: the first byte is NUL and would otherwise end the string at once.
  std::string bytes("\x00\x7f\x80\xff", 4);
  EXPECT_EQ(HexEncode(bytes), "007f80ff");
  EXPECT_EQ(*HexDecode("007F80fF"), bytes);
  EXPECT_EQ(*HexDecode(""), "");
  // An odd number of digits leaves half a byte, so it is refused just like characters that are not
  // hex digits.
  EXPECT_FALSE(HexDecode("abc"));
  EXPECT_FALSE(HexDecode("zz"));
}

}  // namespace
}  // namespace pos::crypto
