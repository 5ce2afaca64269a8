/*
 * Logs in the root user and cashiers, and decides on each request whether a signed token still
 * stands for a live session. Login asks the throttle, then Authenticate checks the password and
 * Open records the session under a random id; SignToken turns the result into a token.
 * SessionFromToken goes the other way: signature, stored record, then the holder's present role
 * and credential stamp. Cashier reads are remembered for a while in holders_, guarded by
 * holders_mu_, so code that changes cashiers must call one of the EndSessions methods for the
 * change to count at once.
 */
#include "service/auth/auth_service.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "base/log.h"
#include "base/names.h"
#include "base/text.h"
#include "crypto/crypto.h"
#include "domain/errors.h"

namespace pos::service {

namespace {

constexpr int64_t kDefaultTTLHours = 12;
// The most hours a Duration can hold; a larger setting would overflow when multiplied by kHour.
constexpr int64_t kMaxTTLHours = INT64_MAX / Duration::kHour;
constexpr size_t kRandomKeySize = 32;
constexpr size_t kSessionIDBytes = 16;

// Fingerprint of the credential a session was opened with. It changes with the stored PIN, and the
// id keeps a new cashier who takes over an old name and PIN from matching the earlier one's
// sessions.
std::string CashierStamp(const domain::Cashier& c) {
  return crypto::Sha256Hex(c.id + "|" + c.pin);
}

// A cashier never obtains the super user's role; unknown stored roles sell as cashiers.
domain::Role SessionRoleFor(const domain::Cashier& c) {
  if (c.role == domain::kRoleAdmin || c.role == domain::kRoleCajero) return c.role;
  return domain::Role(domain::kRoleCajero);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(text::TrimSpace(v)) : std::string();
}

}  // namespace

const Error& ErrInvalidCredentials() {
  static const Error e("usuario o clave incorrectos");
  return e;
}

const Error& ErrLoginThrottled() {
  static const Error e(
      "Demasiados intentos fallidos: espere 30 segundos antes de volver a intentar");
  return e;
}

Result<std::shared_ptr<AuthService>> AuthService::New(
    std::shared_ptr<config::ConfigStore> config,
    std::shared_ptr<domain::CashierRepository> cashiers, AuthOptions options) {
  auto cfg = config->Current();
  std::string key(text::TrimSpace(cfg->auth.session_secret));
  // A secret made only of spaces was trimmed above, so it counts as empty too.
  if (key.empty()) {
    auto random = crypto::RandomBytes(kRandomKeySize);
    if (!random) return Fail("generating session key", random.error());
    key = std::move(*random);
    log::Print("[auth] auth.session_secret vacío: las sesiones terminan al reiniciar");
  }
  // Zero or a negative setting means the default of 12 hours.
  int64_t hours = cfg->auth.session_ttl_hours > 0 ? cfg->auth.session_ttl_hours : kDefaultTTLHours;
  if (hours > kMaxTTLHours) hours = kMaxTTLHours;
  return std::make_shared<AuthService>(std::move(config), std::move(cashiers), std::move(key),
                                       Duration::Hours(hours), std::move(options));
}

// throttle_ and sessions_ are built from options_, and Now() reads options_.now, so options_ must
// be declared before both in the class: members are initialised in declaration order, not in the
// order of this list. The options parameter has been moved from by then.
AuthService::AuthService(std::shared_ptr<config::ConfigStore> config,
                         std::shared_ptr<domain::CashierRepository> cashiers, std::string key,
                         Duration ttl, AuthOptions options)
    : config_(std::move(config)),
      cashiers_(std::move(cashiers)),
      key_(std::move(key)),
      ttl_(ttl),
      options_(std::move(options)),
      throttle_(LoginThrottleOptions{options_.max_failed_logins, options_.failed_login_window,
                                     options_.login_lockout, options_.now}),
      sessions_(options_.sessions_path, Now()) {}

// Spends one bcrypt check where there is no hash to compare with, so that an unknown or inactive
// user takes about as long to refuse as a wrong PIN. The hash is made once, on first use, and
// call_once keeps concurrent logins from making it twice.
void AuthService::SpendDummyCheck(const std::string& password) const {
  std::call_once(dummy_once_, [this] {
    // A random password nobody types, hashed at the cost real PINs are stored with.
    auto secret = crypto::RandomBytes(16);
    auto hash = crypto::BcryptHash(secret ? crypto::Sha256Hex(*secret) : "dummy-login-check");
    if (hash) dummy_hash_ = std::move(*hash);
  });
  if (!dummy_hash_.empty()) (void)crypto::BcryptVerify(dummy_hash_, password);
}

Time AuthService::Now() const {
  return options_.now ? options_.now() : Time::Now();
}

// A configured hash wins; POS_ROOT_PASSWORD is read only without one, and with neither no password
// is accepted. Both ways end in the same bcrypt check.
bool AuthService::CheckRootPassword(const config::AuthConfig& auth,
                                    const std::string& password) const {
  std::string hash = auth.RootPasswordHashResolved();
  if (hash.empty()) {
    std::string plain = Env("POS_ROOT_PASSWORD");
    if (plain.empty()) {
      SpendDummyCheck(password);
      return false;
    }
    // The plain value's digest is the cache key, so bcrypt hashing is paid once per value and a
    // changed variable gets a new entry. The lock covers the hashing, so simultaneous first logins
    // do it once, and it is released before the slow verify.
    std::string id = crypto::Sha256(plain);
    std::lock_guard lock(plain_mu_);
    auto it = plain_hashes_.find(id);
    if (it == plain_hashes_.end()) {
      auto made = crypto::BcryptHash(plain);
      if (!made) return false;
      it = plain_hashes_.emplace(id, std::move(*made)).first;
    }
    hash = it->second;
  }
  return crypto::BcryptVerify(hash, password);
}

// Wrong name, wrong password, inactive cashier and failed lookup all return the same error, so the
// reply does not tell which names exist. The root name is tested first, so a cashier with that
// name cannot log in as a cashier.
Result<IssuedSession> AuthService::Authenticate(const std::string& user,
                                                const std::string& password) const {
  // Read as the console stores names; a name no user can have (invalid UTF-8, control or
  // invisible characters) matches none.
  std::optional<std::string> normal = text::NormalName(user);
  if (!normal || normal->empty() || password.empty()) return Fail(ErrInvalidCredentials());
  const std::string& name = *normal;
  auto cfg = config_->Current();
  IssuedSession s;
  s.expires_at = Now().Add(ttl_);
  if (text::SameName(name, cfg->auth.root_user)) {
    if (!CheckRootPassword(cfg->auth, password)) return Fail(ErrInvalidCredentials());
    s.user = cfg->auth.root_user;
    s.role = domain::Role(domain::kRoleRoot);
    return Open(std::move(s), RootStamp(cfg->auth));
  }
  auto cashier = cashiers_->GetByName(name);
  if (!cashier) {
    // A real read failure goes to the log, since the caller sees only the common error.
    if (!cashier.error().Is(domain::ErrNoRows())) {
      log::Printf("[auth] error buscando cajero: {}", cashier.error().Message());
    }
    SpendDummyCheck(password);
    return Fail(ErrInvalidCredentials());
  }
  if (!cashier->is_active) {
    SpendDummyCheck(password);
    return Fail(ErrInvalidCredentials());
  }
  // The repository compares in constant time (or with bcrypt) and hashes a PIN still stored
  // plain once it matched.
  auto checked = cashiers_->ValidatePIN(cashier->id, password);
  if (!checked) return Fail(ErrInvalidCredentials());
  // Name, role and stamp come from checked, not from the earlier read: validating may have
  // replaced a plain PIN with its hash, and a stamp of the old value would end the session at its
  // first check.
  s.user = checked->name;
  s.role = SessionRoleFor(*checked);
  {
    // Overwrites any remembered read of this cashier; an older one could hold the previous stamp
    // and refuse the new session until it expired.
    std::lock_guard lock(holders_mu_);
    holders_[text::ToLower(s.user)] = HolderRead{Ok(), CashierStamp(*checked), s.role, Now(), true};
  }
  return Open(std::move(s), CashierStamp(*checked));
}

// Gives the session its id and stores its record. Without an id there is no session, but a failed
// store write is only logged and the login goes on.
Result<IssuedSession> AuthService::Open(IssuedSession s, std::string stamp) const {
  auto id = crypto::RandomHex(kSessionIDBytes);
  if (!id) return Fail("generando la sesion", id.error());
  s.id = std::move(*id);
  SessionRecord record{s.user, s.role, s.expires_at.Unix(), std::move(stamp)};
  if (auto st = sessions_.Add(s.id, std::move(record), Now()); !st) {
    log::Printf("[auth] {}: la sesion de {} no sobrevivira un reinicio", st.error().Message(),
                s.user);
  }
  return s;
}

// Empty when no root password is set, which differs from the stamp of an earlier session, so
// removing the password ends it. The "plain|" prefix keeps a plain password from sharing a stamp
// with a hash of the same text.
std::string AuthService::RootStamp(const config::AuthConfig& auth) const {
  std::string hash = auth.RootPasswordHashResolved();
  if (!hash.empty()) return crypto::Sha256Hex(hash);
  std::string plain = Env("POS_ROOT_PASSWORD");
  if (plain.empty()) return std::string();
  return crypto::Sha256Hex("plain|" + plain);
}

// The throttle is asked before the password is looked at, so even the right password is refused
// during a lockout. retry_after may be null and is written only in that case.
Result<IssuedSession> AuthService::Login(const std::string& user, const std::string& password,
                                         std::string_view address, Duration* retry_after) const {
  if (Duration wait = throttle_.Wait(user, address); wait > Duration{}) {
    if (retry_after) *retry_after = wait;
    return Fail(ErrLoginThrottled());
  }
  auto session = Authenticate(user, password);
  if (session) {
    throttle_.Succeeded(user);
    return session;
  }
  // True here means this failure brought on a lockout, which is logged.
  if (throttle_.Failed(user, address)) {
    log::Printf(
        "[auth] demasiados intentos fallidos (usuario \"{}\", dirección {}): ingreso "
        "bloqueado por {}",
        text::TrimSpace(user), address, options_.login_lockout.String());
  }
  return session;
}

std::string AuthService::SignToken(const IssuedSession& s) const {
  return SignSessionToken(key_, s);
}

Result<IssuedSession> AuthService::ParseToken(std::string_view token) const {
  return ParseSessionToken(key_, token, Now());
}

// Returns what the cashier table says of a user, from memory while the last read is younger than
// holder_recheck. With 10 seconds, a read made at second 100 serves until just before 110. Missing
// and inactive users are remembered as well.
AuthService::HolderRead AuthService::ReadHolder(const std::string& user) const {
  std::string key = text::ToLower(user);
  const Time now = Now();
  {
    std::lock_guard lock(holders_mu_);
    auto it = holders_.find(key);
    if (it != holders_.end() && now.Sub(it->second.read_at) < options_.holder_recheck) {
      return it->second;
    }
  }
  HolderRead read;
  read.read_at = now;
  // The table is read without the lock, so a slow read does not hold up other requests. Two
  // threads may both read the same user; the later one's result stays.
  auto cashier = cashiers_->GetByName(user);
  if (!cashier) {
    read.status = Fail("usuario de sesion no disponible", cashier.error());
    // An unreadable table is asked again next time rather than remembered.
    if (!cashier.error().Is(domain::ErrNoRows())) {
      read.readable = false;
      return read;
    }
  } else if (!cashier->is_active) {
    read.status = Fail("usuario de sesion no disponible");
  } else {
    read.status = Ok();
    read.stamp = CashierStamp(*cashier);
    read.role = SessionRoleFor(*cashier);
  }
  std::lock_guard lock(holders_mu_);
  holders_[key] = read;
  return read;
}

// A session must match in both role and stamp, so a changed role ends it just as a changed PIN
// does.
Status AuthService::HolderMatches(const HolderRead& holder, const SessionRecord& record) {
  if (!holder.status) return holder.status;
  if (holder.role != record.role) return Fail("perfil de sesion cambiado");
  if (holder.stamp != record.stamp) return Fail("clave cambiada: sesion terminada");
  return Ok();
}

// Root is checked against the current configuration each time, without the holder memory, so a
// renamed root user or changed password ends the session at its next request.
Status AuthService::CheckHolder(const Session& s, const SessionRecord& record) const {
  if (s.role == domain::kRoleRoot) {
    auto cfg = config_->Current();
    if (cfg->auth.root_user.empty() || !text::EqualFold(s.user, cfg->auth.root_user)) {
      return Fail("usuario de sesion no disponible");
    }
    if (RootStamp(cfg->auth) != record.stamp) return Fail("clave cambiada: sesion terminada");
    return Ok();
  }
  // The record's role is the token's (SessionFromToken compared them).
  return HolderMatches(ReadHolder(s.user), record);
}

// A valid signature is not enough: the record must still be in the store, which is how a logout
// takes effect before the token expires.
Result<Session> AuthService::SessionFromToken(std::string_view token) const {
  auto session = ParseToken(token);
  if (!session) return std::unexpected(session.error());
  auto record = sessions_.Find(session->id);
  if (!record || record->user != session->user || record->role != session->role) {
    return Fail("sesion terminada");
  }
  if (auto st = CheckHolder(*session, *record); !st) return Fail(st.error());
  // The cast keeps only the Session part of the issued session.
  return static_cast<const Session&>(*session);
}

void AuthService::EndSession(std::string_view token) const {
  auto session = ParseToken(token);
  if (!session) return;
  if (auto st = sessions_.End(session->id, Now()); !st) {
    log::Printf("[auth] {}: la sesion cerrada de {} podria volver tras un reinicio",
                st.error().Message(), session->user);
  }
}

// The remembered read goes first, so the next check reads the table again instead of trusting the
// old role and stamp.
void AuthService::EndSessionsOf(std::string_view user) const {
  {
    std::lock_guard lock(holders_mu_);
    holders_.erase(text::ToLower(user));
  }
  auto ended = sessions_.EndUser(user, Now());
  if (!ended) {
    log::Printf("[auth] {}: las sesiones terminadas de {} podrian volver tras un reinicio",
                ended.error().Message(), user);
  } else if (*ended) {
    log::Printf("[auth] sesiones de {} terminadas", user);
  }
}

// For changes that touch many cashiers at once: forgets all remembered reads, compares each stored
// session with the table as it is now, and ends those that no longer match. Root sessions are left
// out, as they do not depend on the cashier table.
void AuthService::EndSessionsOfRemovedCashiers() const {
  {
    std::lock_guard lock(holders_mu_);
    holders_.clear();
  }
  std::set<std::string> ending;
  bool unreadable = false;
  for (const SessionRecord& record : sessions_.Records()) {
    if (record.role == domain::kRoleRoot) continue;
    // Read once per holder (the reads are remembered again), as every request's check reads it.
    HolderRead holder = ReadHolder(record.user);
    // An unreadable table says nothing about the cashier, so the session is kept for now.
    if (!holder.readable) {
      unreadable = true;
      continue;
    }
    // The set names each user once, however many sessions they have. One record that does not
    // match ends all sessions of that user.
    if (!HolderMatches(holder, record)) ending.insert(record.user);
  }
  if (unreadable) {
    log::Print(
        "[auth] tabla de cajeros ilegible tras el cambio masivo: sus sesiones se revisan "
        "en la próxima solicitud");
  }
  for (const std::string& user : ending) EndSessionsOf(user);
}

}  // namespace pos::service
