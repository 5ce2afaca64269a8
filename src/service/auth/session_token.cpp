/*
 * Turns an issued session into a signed text token and back. Signing encodes the payload and
 * appends an HMAC of the encoded text. Parsing goes the other way and checks the signature before
 * it decodes or splits anything, then the expiry, and fills the session last.
 */
#include "service/auth/session_token.h"

#include <fmt/core.h>

#include <charconv>

#include "crypto/crypto.h"
#include "domain/roles.h"

namespace pos::service {

namespace {

std::string Signature(std::string_view key, std::string_view encoded_payload) {
  return crypto::EncodeBase64(crypto::HmacSha256(key, encoded_payload), crypto::Base64::kRawUrl);
}

// A base-10 signed 64-bit integer, the whole text and nothing else ("+" allowed).
bool ParseInt64(std::string_view s, int64_t& out) {
  // from_chars accepts a leading minus but no plus, so the plus is removed here; the second check
  // keeps "+-5" from passing as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::string SignSessionToken(std::string_view key, const IssuedSession& s) {
  std::string payload = fmt::format("{}|{}|{}|{}", s.id, s.user, s.role, s.expires_at.Unix());
  std::string encoded = crypto::EncodeBase64(payload, crypto::Base64::kRawUrl);
  std::string sig = Signature(key, encoded);
  return encoded + "." + sig;
}

Result<IssuedSession> ParseSessionToken(std::string_view key, std::string_view token,
                                        const Time& now) {
  // The base64url alphabet has no dot, so the first one ends the payload.
  size_t dot = token.find('.');
  if (dot == std::string_view::npos) return Fail("token malformado");
  std::string_view encoded = token.substr(0, dot);
  // Everything after the first dot is the signature: a token with more dots fails here.
  if (!crypto::ConstantTimeEqual(Signature(key, encoded), token.substr(dot + 1))) {
    return Fail("firma de sesion invalida");
  }
  auto payload = crypto::DecodeBase64(encoded, crypto::Base64::kRawUrl);
  if (!payload) return Fail("payload de sesion invalido");
  std::string_view text = *payload;
  size_t first = text.find('|');
  if (first == std::string_view::npos) return Fail("payload de sesion invalido");
  std::string_view id = text.substr(0, first);
  text.remove_prefix(first + 1);
  size_t last = text.rfind('|');
  // A separator at 0 must stop here: last - 1 would wrap around and the next search would cover
  // the whole text.
  if (last == std::string_view::npos || last == 0) return Fail("payload de sesion invalido");
  // With "a|b|r|1700" left after the id, last is 5 and middle is 3, which gives the user "a|b",
  // the role "r" and the expiry 1700.
  size_t middle = text.rfind('|', last - 1);
  if (middle == std::string_view::npos) return Fail("payload de sesion invalido");

  int64_t expiry = 0;
  if (!ParseInt64(text.substr(last + 1), expiry)) return Fail("expiracion de sesion invalida");
  // Compared before any conversion: past the expiry instant, even by a fraction of a second.
  if (now.Unix() > expiry || (now.Unix() == expiry && now.Nanosecond() > 0)) {
    return Fail("sesion expirada");
  }
  Time expires_at = Time::FromUnixLocal(expiry);

  IssuedSession s;
  s.user = std::string(text.substr(0, middle));
  s.role = domain::ParseRole(text.substr(middle + 1, last - middle - 1));
  s.expires_at = expires_at;
  s.id = std::string(id);
  return s;
}

}  // namespace pos::service
