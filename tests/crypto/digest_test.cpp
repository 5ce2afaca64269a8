/*
 * Tests SHA-256, HMAC-SHA256, random bytes and constant-time comparison. The digests are held
 * against known values, and the one-shot and incremental forms against each other. Random output
 * can only be checked for size, alphabet and difference between two draws.
 */
#include <gtest/gtest.h>

#include "crypto/crypto.h"

namespace pos::crypto {
namespace {

// Published vectors: FIPS 180-2 for SHA-256, RFC 4231 for HMAC-SHA256.
TEST(Digest, Sha256KnownVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256("abc").size(), kSha256Size);
  EXPECT_EQ(HexEncode(Sha256("abc")), Sha256Hex("abc"));
}

TEST(Digest, IncrementalMatchesOneShotAndRestarts) {
  std::string data(100000, 'x');
  Sha256Hasher h;
  // Makes 25 updates: 24 of 4096 bytes and a last one of 1696, as substr stops at the end of the
  // data.
  for (size_t i = 0; i < data.size(); i += 4096) h.Update(std::string_view(data).substr(i, 4096));
  EXPECT_EQ(h.Final(), Sha256(data));
  // Final also resets the hasher, so the same object starts a new message with nothing left of the
  // first.
  h.Update("abc");
  EXPECT_EQ(HexEncode(h.Final()), Sha256Hex("abc"));
}

TEST(Digest, HmacSha256Rfc4231) {
  EXPECT_EQ(HexEncode(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(HexEncode(HmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  // An empty key is a valid key, not "no key".
  EXPECT_EQ(HexEncode(HmacSha256("", "")),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Random, BytesAreFreshAndSized) {
  auto a = RandomBytes(32), b = RandomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two equal draws of 32 bytes have a chance of 1 in 2^256, so a match means the source is
  // broken.
  EXPECT_NE(*a, *b);
  auto h = RandomHex(32);
  ASSERT_TRUE(h);
  // The argument counts random bytes, not digits, and each byte becomes two digits.
  EXPECT_EQ(h->size(), 64u);
  EXPECT_EQ(h->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(*RandomBytes(0), "");
}

TEST(ConstantTime, Equal) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual("1234", "1234"));
  EXPECT_FALSE(ConstantTimeEqual("1234", "1235"));
  EXPECT_FALSE(ConstantTimeEqual("1234", "12345"));
  EXPECT_FALSE(ConstantTimeEqual("", "a"));
  EXPECT_TRUE(ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0b", 3)));
  // The strings differ only after the NUL, so a comparison that stopped there would call them
  // equal.
  EXPECT_FALSE(ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
}

}  // namespace
}  // namespace pos::crypto
