#include <gtest/gtest.h>

#include "crypto/crypto.h"

namespace pos::crypto {
namespace {

TEST(Bcrypt, HashVerifiesAndUsesCost10) {
  auto h = BcryptHash("1234");
  ASSERT_TRUE(h) << h.error().Message();
  EXPECT_TRUE(h->starts_with("$2b$10$")) << *h;
  EXPECT_EQ(h->size(), 60u);
  EXPECT_TRUE(IsBcryptHash(*h));
  EXPECT_TRUE(BcryptVerify(*h, "1234"));
  EXPECT_FALSE(BcryptVerify(*h, "12345"));
  EXPECT_FALSE(BcryptVerify(*h, ""));
  auto again = BcryptHash("1234");
  ASSERT_TRUE(again);
  EXPECT_NE(*h, *again);  // fresh salt each time
}

// Published test vectors of another bcrypt implementation (cost 6), read under each of the three
// accepted markers: for ASCII passwords $2a$, $2b$ and $2y$ hash alike.
TEST(Bcrypt, VerifiesPublishedVectorsUnderAllMarkers) {
  struct Case {
    const char *password, *hash;
  } cases[] = {
      {"", "$2a$06$DCq7YPn5Rq63x1Lad4cll.TV4S6ytwfsfvkgY8jIucDrjc8deX1s."},
      {"a", "$2a$06$m0CrhHm10qJ3lXRY.5zDGO3rS2KdeeWLuGmsfGlMfOxih58VYVfxe"},
      {"abc", "$2a$06$If6bvum7DFjUnE9p2uDeDu0YHzrHM6tf.iqN8.yx.jNN1ILEf7h0i"},
  };
  for (const auto& c : cases) {
    std::string body = std::string(c.hash).substr(3);
    for (const char* marker : {"$2a", "$2b", "$2y"}) {
      std::string hash = marker + body;
      EXPECT_TRUE(BcryptVerify(hash, c.password)) << hash;
      EXPECT_FALSE(BcryptVerify(hash, std::string(c.password) + "x")) << hash;
    }
  }
}

TEST(Bcrypt, MalformedHashesNeverMatch) {
  auto good = *BcryptHash("pw", 4);
  const std::string cases[] = {
      "",
      "pw",                        // plain text is never compared here
      "$2x$" + good.substr(4),     // other variants are not accepted
      "$1$abc$def",                // other schemes are not accepted
      good.substr(0, 40),          // cut short
      "$2b$99$" + good.substr(7),  // cost out of range
      "$2b$04$" + std::string(53, '!'),
  };
  for (const auto& hash : cases) EXPECT_FALSE(BcryptVerify(hash, "pw")) << hash;
}

TEST(Bcrypt, RefusesPasswordsItWouldTruncate) {
  EXPECT_TRUE(BcryptHash(std::string(72, 'a'), 4));
  auto r = BcryptHash(std::string(73, 'a'), 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "bcrypt: password length exceeds 72 bytes");
  EXPECT_FALSE(BcryptHash(std::string("a\0b", 3), 4));
  // A NUL in the typed password must not match the part before it.
  auto h = *BcryptHash("a", 4);
  EXPECT_FALSE(BcryptVerify(h, std::string("a\0b", 3)));
}

TEST(Bcrypt, IsBcryptHashByMarker) {
  EXPECT_TRUE(IsBcryptHash("$2a$x"));
  EXPECT_TRUE(IsBcryptHash("$2b$"));
  EXPECT_TRUE(IsBcryptHash("$2y$10$abc"));
  EXPECT_FALSE(IsBcryptHash("$2x$10$abc"));
  EXPECT_FALSE(IsBcryptHash("$2b"));
  EXPECT_FALSE(IsBcryptHash(" $2b$10$abc"));
  EXPECT_FALSE(IsBcryptHash("secret"));
}

}  // namespace
}  // namespace pos::crypto
