/*
 * Tests AES-GCM at two levels. SealAesGcm and OpenAesGcm take the nonce from the caller, so their
 * output can be held against published vectors; Seal and Open need only the key, because the nonce
 * is made while sealing and travels in front of the result. Opening must give an error, not plain
 * text, when the key, nonce, body or tag does not fit.
 */
#include <gtest/gtest.h>

#include "crypto/crypto.h"

namespace pos::crypto {
namespace {

// Hex text to raw bytes. The result is dereferenced without a check, so the argument must be valid
// hex, as the constants in the table are.
std::string Hex(std::string_view h) {
  return *HexDecode(h);
}

// Test cases 13 to 15 of the GCM submission to NIST (McGrew and Viega), 256-bit keys.
struct GcmVector {
  // All four fields are hex: 64 digits make the 32-byte key and 24 digits the 12-byte nonce.
  const char* key;
  const char* nonce;
  const char* plain;
  const char* sealed;  // encrypted bytes followed by the tag
};

// The first case has no plain text, so its sealed value is the tag alone, 32 digits for 16 bytes.
// The last turns 64 bytes of plain text into 80.
const GcmVector kVectors[] = {
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000",
     "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
     "b094dac5d93471bdec1a502270e3cc6c"},
};

TEST(AesGcm, PublishedVectorsSealAndOpen) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.sealed);
    auto sealed = SealAesGcm(Hex(v.key), Hex(v.nonce), Hex(v.plain));
    ASSERT_TRUE(sealed) << sealed.error().Message();
    EXPECT_EQ(HexEncode(*sealed), v.sealed);
    auto plain = OpenAesGcm(Hex(v.key), Hex(v.nonce), Hex(v.sealed));
    ASSERT_TRUE(plain) << plain.error().Message();
    EXPECT_EQ(HexEncode(*plain), v.plain);
  }
}

TEST(AesGcm, AlteredOrShortInputFailsAuthentication) {
  const auto& v = kVectors[2];
  std::string key = Hex(v.key), nonce = Hex(v.nonce), sealed = Hex(v.sealed);
  std::string other_key = key;
  other_key[0] ^= 1;
  std::string flipped_body = sealed;
  // Byte 5 lies within the 64 encrypted bytes, while the last byte, changed below, belongs to the
  // tag.
  flipped_body[5] ^= 0x80;
  std::string flipped_tag = sealed;
  flipped_tag.back() ^= 1;
  std::string other_nonce = nonce;
  other_nonce[11] ^= 1;
  // Cutting off the tag leaves 64 bytes, whose last 16 are then taken for a tag that does not
  // match. Fifteen bytes cannot hold a tag at all.
  struct Case {
    const char* name;
    std::string key, nonce, sealed;
  } cases[] = {
      {"wrong key", other_key, nonce, sealed},
      {"altered body", key, nonce, flipped_body},
      {"altered tag", key, nonce, flipped_tag},
      {"wrong nonce", key, other_nonce, sealed},
      {"tag cut off", key, nonce, sealed.substr(0, sealed.size() - 16)},
      {"shorter than a tag", key, nonce, sealed.substr(0, 15)},
      {"empty", key, nonce, ""},
  };
  for (const auto& c : cases) {
    auto r = OpenAesGcm(c.key, c.nonce, c.sealed);
    ASSERT_FALSE(r) << c.name;
    // The text is the same for every cause, so the error does not tell a wrong key from altered
    // data.
    EXPECT_EQ(r.error().Message(), "cipher: message authentication failed") << c.name;
  }
}

TEST(AesGcm, RejectsWrongKeyAndNonceSizes) {
  // Sixteen bytes would do for AES-128, but this interface wants a 32-byte key.
  auto r = SealAesGcm(std::string(16, 'k'), std::string(12, 'n'), "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "crypto/aes: invalid key size 16");
  EXPECT_FALSE(SealAesGcm(std::string(32, 'k'), std::string(16, 'n'), "x"));
  EXPECT_FALSE(OpenAesGcm(std::string(31, 'k'), std::string(12, 'n'), std::string(16, 't')));
}

TEST(AesGcm, SealUsesFreshNonceAndOpens) {
  std::string key(32, 'k');
  auto a = Seal(key, "secreto"), b = Seal(key, "secreto");
  ASSERT_TRUE(a && b);
  // The 7 is the length of "secreto"; GCM adds no padding.
  EXPECT_EQ(a->size(), kGcmNonceSize + 7 + kGcmTagSize);
  // Repeating a nonce under one key breaks GCM, so sealing the same text twice must still give two
  // nonces.
  EXPECT_NE(a->substr(0, kGcmNonceSize), b->substr(0, kGcmNonceSize));
  EXPECT_EQ(*Open(key, *a), "secreto");
  EXPECT_EQ(*Open(key, *b), "secreto");
  // Eleven bytes cannot even hold the 12-byte nonce.
  EXPECT_FALSE(Open(key, a->substr(0, 11)));
  // A value with NUL bytes survives the round trip.
  std::string binary("a\0b\0", 4);
  EXPECT_EQ(*Open(key, *Seal(key, binary)), binary);
}

}  // namespace
}  // namespace pos::crypto
