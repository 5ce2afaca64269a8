/*
 * Checks the signed text form of a login session: what SignSessionToken writes, ParseSessionToken
 * must read back, and a token that was altered, badly formed or expired must be refused with a
 * given message. A token is an encoded payload, a dot and an encoded HMAC-SHA256 of that encoded
 * payload. SignedPayload builds tokens with a valid signature over odd payloads, so that the tests
 * can reach the checks that come after the signature.
 */
#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "service/auth/auth_fixture.h"
#include "service/auth/session_token.h"

namespace pos::service::testing {
namespace {

constexpr char kKey[] = "k3y";

// The default id holds no "|", which matters because the payload uses that character between its
// fields.
IssuedSession Make(std::string user, std::string role, int64_t expiry, std::string id = "0a1b") {
  IssuedSession s;
  s.user = std::move(user);
  s.role = std::move(role);
  s.expires_at = Time::FromUnix(expiry);
  s.id = std::move(id);
  return s;
}

// A token over an arbitrary payload, correctly signed, to reach the checks after the signature.
std::string SignedPayload(std::string_view payload) {
  // The signature covers the encoded text, not the raw payload, so the encoding must come first.
  std::string enc = crypto::EncodeBase64(payload, crypto::Base64::kRawUrl);
  return enc + "." + crypto::EncodeBase64(crypto::HmacSha256(kKey, enc), crypto::Base64::kRawUrl);
}

TEST(SessionTokenTest, RoundTrips) {
  struct Case {
    std::string user, role, want_role;
  };
  const std::vector<Case> cases = {
      {"Ana", "cajero", "cajero"},
      {"SuperUser", "root", "root"},
      {"Ana|Caja", "admin", "admin"},  // "|" in the name: read from the right
      {"a|b|c|d", "cajero", "cajero"},
      {"José Núñez", "admin", "admin"},
      {"", "cajero", "cajero"},
      {"x", "Supervisor", "cajero"},  // unknown roles come back as cashier
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    std::string token = SignSessionToken(kKey, Make(c.user, c.role, kStart + 60));
    EXPECT_EQ(token.find('='), std::string::npos);
    // HMAC-SHA256 gives 32 bytes, or 256 bits. At 6 bits a character that takes 43 characters when
    // no padding is written.
    EXPECT_EQ(token.size() - token.find('.') - 1, 43u);  // the signature's length
    auto s = ParseSessionToken(kKey, token, Time::FromUnix(kStart));
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->user, c.user);
    EXPECT_EQ(s->role, c.want_role);
    EXPECT_EQ(s->expires_at.Unix(), kStart + 60);
    EXPECT_EQ(s->id, "0a1b");
  }
}

TEST(SessionTokenTest, PayloadLayout) {
  std::string token = SignSessionToken(kKey, Make("Ana", "cajero", 1700000123));
  auto payload = crypto::DecodeBase64(token.substr(0, token.find('.')), crypto::Base64::kRawUrl);
  ASSERT_TRUE(payload);
  // The id comes first and the role and expiry last. The name can therefore hold "|" itself: the
  // first separator ends the id, the last two cut off role and expiry, and what remains is the
  // name.
  EXPECT_EQ(*payload, "0a1b|Ana|cajero|1700000123");
}

TEST(SessionTokenTest, Refusals) {
  const Time now = Time::FromUnix(kStart);
  std::string good = SignSessionToken(kKey, Make("Ana", "cajero", kStart + 60));
  std::string payload = good.substr(0, good.find('.'));
  std::string sig = good.substr(good.find('.') + 1);
  // The same session with a higher role, joined below to the signature of the original payload.
  std::string as_admin = crypto::EncodeBase64("0a1b|Ana|admin|" + std::to_string(kStart + 60),
                                              crypto::Base64::kRawUrl);
  std::string flipped = sig;
  // Picks a letter that differs from the present one, so the signature is sure to change. The
  // first character carries six full bits; the last of the 43 carries only four, and a change
  // there could decode to the same bytes.
  flipped[0] = flipped[0] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string token;
    std::string key;
    std::string message;
  };
  // The messages show the order of the checks: the dot, then the signature, then the fields, then
  // the expiry. A case for a later check needs a valid signature, or it would stop at "firma de
  // sesion invalida".
  const std::vector<Case> cases = {
      {"no dot", payload + sig, kKey, "token malformado"},
      {"empty", "", kKey, "token malformado"},
      {"role changed in the payload", as_admin + "." + sig, kKey, "firma de sesion invalida"},
      {"signature altered", payload + "." + flipped, kKey, "firma de sesion invalida"},
      {"signature cut", payload + "." + sig.substr(1), kKey, "firma de sesion invalida"},
      {"another key", good, "other", "firma de sesion invalida"},
      {"more than one dot", good + ".x", kKey, "firma de sesion invalida"},
      {"empty payload", SignedPayload(""), kKey, "payload de sesion invalido"},
      {"no session id (an older token)", SignedPayload("Ana"), kKey, "payload de sesion invalido"},
      {"two fields", SignedPayload("0a1b|Ana|123"), kKey, "payload de sesion invalido"},
      {"expiry not a number", SignedPayload("0a1b|Ana|cajero|soon"), kKey,
       "expiracion de sesion invalida"},
      {"expiry empty", SignedPayload("0a1b|Ana|cajero|"), kKey, "expiracion de sesion invalida"},
      {"expiry too large", SignedPayload("0a1b|Ana|cajero|99999999999999999999"), kKey,
       "expiracion de sesion invalida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = ParseSessionToken(c.key, c.token, now);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.message);
  }
}

TEST(SessionTokenTest, BadBase64WithAValidSignature) {
  // "@" is outside the base64 alphabet. The signature is made over these very characters, so it
  // matches and the decoding is what fails.
  std::string enc = "@@@";
  std::string token =
      enc + "." + crypto::EncodeBase64(crypto::HmacSha256(kKey, enc), crypto::Base64::kRawUrl);
  auto s = ParseSessionToken(kKey, token, Time::FromUnix(kStart));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "payload de sesion invalido");
}

// The expiry is inclusive: a token for second kStart still works at kStart and fails at kStart +
// 1.
TEST(SessionTokenTest, AcceptedAtItsExpirySecondAndRefusedAfter) {
  std::string token = SignSessionToken(kKey, Make("Ana", "cajero", kStart));
  EXPECT_TRUE(ParseSessionToken(kKey, token, Time::FromUnix(kStart)));
  auto late = ParseSessionToken(kKey, token, Time::FromUnix(kStart + 1));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "sesion expirada");
}

}  // namespace
}  // namespace pos::service::testing
