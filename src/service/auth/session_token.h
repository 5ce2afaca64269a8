#pragma once
// The signed session token carried by the "pos-session" cookie. The token holds the session id,
// user, role and expiry, and its HMAC-SHA256 signature proves this server issued it; whether the
// session is still open is the login service's record of that id.
//
//   base64url("id|user|role|expiry-unix-seconds") "." base64url(HMAC-SHA256(key, payload segment))
//
// both segments without "=" padding. The id (hex) ends at the first "|"; the rest is read from
// the right (expiry, then role), so a user name that contains "|" still parses.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "domain/session.h"

namespace pos::service {

using Session = domain::Session;

// A session as the login service issues it: the session and the random id of its record.
struct IssuedSession : Session {
  std::string id;
};

std::string SignSessionToken(std::string_view key, const IssuedSession& s);

// Fails with "token malformado", "firma de sesion invalida", "payload de sesion invalido",
// "expiracion de sesion invalida" or "sesion expirada" (only once `now` is past the expiry).
// The role passes through ParseRole; the expiry comes back in local time.
Result<IssuedSession> ParseSessionToken(std::string_view key, std::string_view token,
                                        const Time& now);

}  // namespace pos::service
