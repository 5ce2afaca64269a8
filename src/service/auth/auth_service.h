#pragma once
// Logins of the super user of setup.json and of the cashiers, and the sessions they open. A
// login opens a session record (session_store.h) and becomes a signed token carrying its id in
// the "pos-session" cookie; every guarded request shows it again and the service checks the
// signature, the expiry, that the record is still open and that its holder still exists, is
// active, still has the role and the same password or PIN.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "config/store.h"
#include "domain/repositories.h"
#include "domain/roles.h"
#include "service/auth/login_throttle.h"
#include "service/auth/session_store.h"
#include "service/auth/session_token.h"

namespace pos::service {

// The one error of every failed login, whatever step failed.
const Error& ErrInvalidCredentials();  // "usuario o clave incorrectos"
// A login refused unchecked because its name or address failed too often of late
// ("Demasiados intentos fallidos: espere 30 segundos antes de volver a intentar").
const Error& ErrLoginThrottled();

struct AuthOptions {
  // The clock of logins, expiry checks and the login throttle; Time::Now when empty.
  std::function<Time()> now;
  // Limits of the login throttle (its clock is `now`).
  int max_failed_logins = 5;
  Duration failed_login_window = Duration::Minutes(5);
  Duration login_lockout = Duration::Seconds(30);
  // Side file of the open sessions; empty keeps them in memory only (they end at a restart).
  std::string sessions_path;
  // How long a cashier's row, once read, answers the holder check. Changes made through the
  // console end the sessions at once (SessionEndingCashiers), and so do the bulk changes
  // (EndSessionsOfRemovedCashiers); this bounds what a writer outside the server leaves open.
  Duration holder_recheck = Duration::Seconds(30);
};

class AuthService {
 public:
  // Key: auth.session_secret trimmed. When it is empty (the configuration normally generates
  // one at first start), 32 random bytes: sessions then end at every restart. Lifetime:
  // auth.session_ttl_hours when positive, else 12 hours. Both are fixed here.
  static Result<std::shared_ptr<AuthService>> New(
      std::shared_ptr<config::ConfigStore> config,
      std::shared_ptr<domain::CashierRepository> cashiers, AuthOptions options = {});

  // A new session for the super user or an active cashier, recorded as open;
  // ErrInvalidCredentials() otherwise.
  // A name that matches nobody costs the same bcrypt check as a real one, so the answer's
  // timing does not tell which names exist.
  Result<IssuedSession> Authenticate(const std::string& user, const std::string& password) const;
  // Authenticate behind the login throttle (see login_throttle.h): ErrLoginThrottled() while
  // the name or the client address is locked, with `retry_after` set to the wait. A lock is
  // logged once, when it begins.
  Result<IssuedSession> Login(const std::string& user, const std::string& password,
                              std::string_view address, Duration* retry_after = nullptr) const;

  std::string SignToken(const IssuedSession& s) const;
  // Signature and expiry only; neither the record nor the holder is looked up.
  Result<IssuedSession> ParseToken(std::string_view token) const;

  // The session of a token shown again (the login cookie's value), when it verifies, its record
  // is open and its holder is still entitled to it: the super user still configured under that
  // name with the same password, or a cashier of that name who is still active with the same
  // role and PIN (read at most once per `holder_recheck`). Any error means "no session".
  Result<Session> SessionFromToken(std::string_view token) const;

  // Logout: ends the token's session (a token that does not verify ends nothing).
  void EndSession(std::string_view token) const;
  // Ends every session of that user: a changed password, PIN or role, a deactivation or a
  // deletion. Failures to record it are logged; the sessions end in memory regardless.
  void EndSessionsOf(std::string_view user) const;
  // After a bulk change of the cashier table (a restore, a catalogue pull, a wipe): every
  // holder is read again and, as EndSessionsOf does, the sessions of each cashier no longer
  // stored, no longer active or with another PIN or role end. A table that cannot be read ends
  // nothing: each request's own check reads it again.
  void EndSessionsOfRemovedCashiers() const;

  Duration TTL() const { return ttl_; }

  AuthService(std::shared_ptr<config::ConfigStore> config,
              std::shared_ptr<domain::CashierRepository> cashiers, std::string key, Duration ttl,
              AuthOptions options);

 private:
  Time Now() const;
  bool CheckRootPassword(const config::AuthConfig& auth, const std::string& password) const;
  // Spends a bcrypt check on a hash nobody's password matches.
  void SpendDummyCheck(const std::string& password) const;
  Status CheckHolder(const Session& s, const SessionRecord& record) const;
  // The current credential digest of the root login.
  std::string RootStamp(const config::AuthConfig& auth) const;
  Result<IssuedSession> Open(IssuedSession s, std::string stamp) const;

  struct HolderRead {
    Status status;  // the cashier is gone or inactive when failed
    std::string stamp;
    domain::Role role;
    Time read_at;
    bool readable = true;  // false: the table could not be read (status failed, not remembered)
  };
  HolderRead ReadHolder(const std::string& user) const;
  // Whether a holder as read still holds the session of `record`; the failure names why not.
  static Status HolderMatches(const HolderRead& holder, const SessionRecord& record);

  std::shared_ptr<config::ConfigStore> config_;
  std::shared_ptr<domain::CashierRepository> cashiers_;
  std::string key_;
  Duration ttl_;
  AuthOptions options_;
  // bcrypt hashes of plain POS_ROOT_PASSWORD values, by the value's SHA-256, so a plain
  // password is hashed once per value and never compared as text.
  mutable std::mutex plain_mu_;
  mutable std::map<std::string, std::string> plain_hashes_;
  mutable std::once_flag dummy_once_;
  mutable std::string dummy_hash_;
  mutable LoginThrottle throttle_;
  mutable SessionStore sessions_;
  mutable std::mutex holders_mu_;
  // By user name in lower case.
  mutable std::map<std::string, HolderRead> holders_;
};

}  // namespace pos::service
