/*
 * Checks who may log in and what ends a session, using the service, clock and cashier table of the
 * fixture. Most tests take a token from LoginToken, change a cashier, the configuration or the
 * clock, and then see whether SessionFromToken still returns the session or which reason it gives.
 * Edits to cfg_ count only after Rebuild, which makes a new store and service, while
 * store_->Publish reaches the running service. The sessions file and the cashier table outlive
 * Rebuild, so a session that ended before it must stay ended after it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <functional>

#include "base/files.h"
#include "base/log.h"
#include "crypto/crypto.h"
#include "domain/errors.h"
#include "service/auth/auth_fixture.h"
#include "service/auth/session_ending_cashiers.h"

namespace pos::service::testing {
namespace {

using AuthServiceTest = AuthFixture;

// Cost 4 is the lowest bcrypt accepts, which keeps the many logins quick. A failed hash is
// recorded and returned as an empty string.
std::string FastHash(std::string_view password) {
  auto h = crypto::BcryptHash(password, 4);
  EXPECT_TRUE(h);
  return h ? *h : std::string();
}

TEST_F(AuthServiceTest, RootLogsInWithAnyCaseAndGetsTheConfiguredName) {
  // The fixture has already built the service without a root password, so the hash needs the
  // Rebuild below to be seen.
  cfg_.auth.root_password_hash = FastHash("s3creta");
  Rebuild();
  // The user name is trimmed and compared without regard to case; the session then carries the
  // configured spelling.
  auto s = auth_->Authenticate("  superUSER ", "s3creta");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->user, "SuperUser");
  EXPECT_EQ(s->role, "root");
  // The test sets no lifetime, so the 12-hour default applies: 1700000000 + 43200 = 1700043200.
  EXPECT_EQ(s->expires_at.Unix(), kStart + 12 * 3600);

  auto wrong = auth_->Authenticate("SuperUser", "s3creta ");  // the password is never trimmed
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Is(ErrInvalidCredentials()));
}

TEST_F(AuthServiceTest, RootFromTheEnvironment) {
  // Without a stored hash the environment's password is accepted, through a hash of its own.
  setenv("POS_ROOT_PASSWORD", " desde-env ", 1);
  // The variable is set with blanks around it and they are trimmed. There is no Rebuild in this
  // test, so the environment must be read at login and not just at start.
  EXPECT_TRUE(auth_->Authenticate("SuperUser", "desde-env"));
  EXPECT_FALSE(auth_->Authenticate("SuperUser", "desde-env2"));
  EXPECT_TRUE(auth_->Authenticate("SuperUser", "desde-env"));  // the cached hash still works

  setenv("POS_ROOT_PASSWORD_HASH", FastHash("hash-env").c_str(), 1);
  EXPECT_TRUE(auth_->Authenticate("SuperUser", "hash-env"));
  EXPECT_FALSE(auth_->Authenticate("SuperUser", "desde-env"));  // the hash wins

  // With both variables gone, a password accepted earlier must fail too: the cached hash may not
  // outlive the variable it came from.
  unsetenv("POS_ROOT_PASSWORD");
  unsetenv("POS_ROOT_PASSWORD_HASH");
  auto none = auth_->Authenticate("SuperUser", "desde-env");
  ASSERT_FALSE(none);  // nothing configured: the super user cannot log in
  EXPECT_TRUE(none.error().Is(ErrInvalidCredentials()));
}

TEST_F(AuthServiceTest, CashierRoles) {
  struct Case {
    std::string stored_role, want;
  };
  // Only the exact text "admin" gives the admin role. Anything else falls back to cajero,
  // including "root", so a row in the cashier table cannot produce a root session.
  const std::vector<Case> cases = {
      {"admin", "admin"},  {"cajero", "cajero"},     {"root", "cajero"},
      {"Admin", "cajero"}, {"supervisor", "cajero"}, {"", "cajero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_role);
    CashierRow("c-1").role = c.stored_role;
    auto s = auth_->Authenticate("ana", "1234");
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->user, "Ana");  // the stored name
    EXPECT_EQ(s->role, c.want);
  }
}

TEST_F(AuthServiceTest, EveryLoginFailureLooksTheSame) {
  AddCashier("c-off", "Inactiva", "1111", "cajero", false);
  struct Case {
    const char* name;
    std::string user, password;
  };
  // All these cases must give the same error and the same text, so the reply does not tell an
  // unknown user from a wrong PIN or an inactive cashier.
  const std::vector<Case> cases = {
      {"empty user", "  ", "1234"},
      {"empty password", "Ana", ""},
      {"unknown user", "Nadie", "1234"},
      {"wrong PIN", "Ana", "4321"},
      {"PIN with a trailing blank", "Ana", "1234 "},
      {"inactive cashier with the right PIN", "Inactiva", "1111"},
      {"root without any password configured", "SuperUser", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = auth_->Authenticate(c.user, c.password);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Is(ErrInvalidCredentials()));
    EXPECT_EQ(s.error().Message(), "usuario o clave incorrectos");
  }
}

TEST_F(AuthServiceTest, EmptyPasswordIsRefusedBeforeAnyLookUp) {
  // A look-up would now fail and leave an [auth] line in the log, so the absence of that line
  // shows the empty password was refused first.
  cashiers_->FailWith(Error("database is locked"));
  log::Capture logs;
  EXPECT_FALSE(auth_->Authenticate("Ana", ""));
  EXPECT_FALSE(logs.Contains("[auth]")) << logs.Text();
  // The same fault with a non-empty password does reach the table. The caller just sees a refused
  // login; the cause goes to the log.
  EXPECT_FALSE(auth_->Authenticate("Ana", "1234"));
  EXPECT_TRUE(logs.Contains("[auth] error buscando cajero: database is locked")) << logs.Text();
}

// A bar in the name must not be taken for a field separator: both the name and the role have to
// come back whole.
TEST_F(AuthServiceTest, UserNameWithABarKeepsItsSession) {
  AddCashier("c-bar", "Caja|Norte", "2468", "admin", true);
  std::string token = LoginToken("caja|norte", "2468");
  auto s = auth_->SessionFromToken(token);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->user, "Caja|Norte");
  EXPECT_EQ(s->role, "admin");
}

// Each token's session is over ("sesion terminada") when `ends`, else still open.
void ExpectEnded(const AuthService& auth, const std::vector<std::string>& tokens, bool ends) {
  for (const auto& token : tokens) {
    auto s = auth.SessionFromToken(token);
    EXPECT_EQ(!s, ends);
    if (!s) {
      // The text matters as much as the refusal: a changed PIN or role noticed on reading the row
      // gives another message.
      EXPECT_EQ(s.error().Message(), "sesion terminada");
    }
  }
}

// Changes written outside the server are seen once the cashier's row is read again.
TEST_F(AuthServiceTest, HolderChangedElsewhereEndsTheSessionAtTheNextRead) {
  struct Case {
    const char* name;
    std::function<void(AuthServiceTest&)> change;
    std::string message;
  };
  // A deactivated or renamed cashier is reported as a missing row, because the session's name no
  // longer finds an active one. A table that cannot be read also refuses the session here, unlike
  // in the sweep tested below.
  const std::vector<Case> cases = {
      {"deactivated", [](AuthServiceTest& f) { f.CashierRow("c-2").is_active = false; },
       "usuario de sesion no disponible: sql: no rows in result set"},
      {"renamed", [](AuthServiceTest& f) { f.CashierRow("c-2").name = "Berta Soto"; },
       "usuario de sesion no disponible: sql: no rows in result set"},
      {"demoted", [](AuthServiceTest& f) { f.CashierRow("c-2").role = "cajero"; },
       "perfil de sesion cambiado"},
      {"new PIN", [](AuthServiceTest& f) { f.CashierRow("c-2").pin = "4321"; },
       "clave cambiada: sesion terminada"},
      {"table unreadable", [](AuthServiceTest& f) { f.cashiers_->FailWith(Error("locked")); },
       "usuario de sesion no disponible: locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cashiers_->rows.clear();
    // Lifts a fault set by an earlier case, otherwise the login below would fail.
    cashiers_->FailWith(std::nullopt);
    AddCashier("c-2", "Berta", "9999", "admin", true);
    std::string token = LoginToken("Berta", "9999");
    ASSERT_TRUE(auth_->SessionFromToken(token));
    c.change(*this);
    // 31 seconds is far below the 12-hour lifetime, so a refusal comes from reading the row again
    // and not from expiry.
    now_ += 31;  // past the holder's recheck
    auto s = auth_->SessionFromToken(token);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.message);
  }
}

// A bulk change (a restore, a catalogue pull, a wipe) rewrites the table past the console; the
// sweep after it ends at once, and for good, the sessions of each cashier it removed or changed,
// and no one else's.
TEST_F(AuthServiceTest, TheSweepAfterABulkChangeEndsTheSessionsOfRemovedCashiers) {
  struct Case {
    const char* name;
    std::function<void(AuthServiceTest&)> change;
    bool ends;
  };
  // An unreadable table does not show who was removed, so the sweep then ends nobody's session.
  const std::vector<Case> cases = {
      {"removed",
       [](AuthServiceTest& f) {
         std::erase_if(f.cashiers_->rows, [](auto& c) { return c.id == "c-2"; });
       },
       true},
      {"deactivated", [](AuthServiceTest& f) { f.CashierRow("c-2").is_active = false; }, true},
      {"new PIN", [](AuthServiceTest& f) { f.CashierRow("c-2").pin = "4321"; }, true},
      {"demoted", [](AuthServiceTest& f) { f.CashierRow("c-2").role = "cajero"; }, true},
      {"kept as it was", [](AuthServiceTest&) {}, false},
      {"table unreadable", [](AuthServiceTest& f) { f.cashiers_->FailWith(Error("locked")); },
       false},
  };
  // Root has no row in the cashier table. Its session is included to show that the sweep does not
  // take it for a removed cashier.
  cfg_.auth.root_password_hash = FastHash("raiz");
  Rebuild();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cashiers_->rows.clear();
    cashiers_->FailWith(std::nullopt);
    AddCashier("c-1", "Ana", "1234", "cajero", true);
    AddCashier("c-2", "Berta", "9999", "admin", true);
    std::string root = LoginToken("SuperUser", "raiz");
    std::string berta = LoginToken("Berta", "9999");
    // A second session of the same cashier, opened with another spelling, has to end together with
    // the first.
    std::string berta_again = LoginToken("berta", "9999");
    std::string ana = LoginToken("Ana", "1234");
    c.change(*this);
    auth_->EndSessionsOfRemovedCashiers();
    // The fault is meant for the sweep alone; the checks and logins that follow need a readable
    // table.
    cashiers_->FailWith(std::nullopt);
    // No clock moves: the ending does not wait for the holder's recheck.
    ExpectEnded(*auth_, {berta, berta_again}, c.ends);
    EXPECT_TRUE(auth_->SessionFromToken(ana));
    EXPECT_TRUE(auth_->SessionFromToken(root));
    // Her row put back as it was does not reopen an ended session, nor does a restart.
    cashiers_->rows.clear();
    AddCashier("c-1", "Ana", "1234", "cajero", true);
    AddCashier("c-2", "Berta", "9999", "admin", true);
    // The new service starts with nothing in memory, so a refusal after this point has to come
    // from the sessions file.
    Rebuild();
    EXPECT_EQ(!auth_->SessionFromToken(berta), c.ends);
    EXPECT_TRUE(auth_->SessionFromToken(ana));
  }
}

// Through the console (the decorator the administration writes through), every change that
// matters ends the cashier's sessions at once, and only that cashier's.
TEST_F(AuthServiceTest, ConsoleChangesEndTheCashiersSessionsAtOnce) {
  struct Case {
    const char* name;
    // The cashier is passed by value: each change edits a copy, and the table is altered only
    // through the repository call being tested.
    std::function<Status(domain::CashierRepository&, domain::Cashier)> change;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"new PIN",
       [](domain::CashierRepository& r, domain::Cashier c) {
         c.pin = "4321";
         return r.Update(c);
       },
       true},
      {"new role",
       [](domain::CashierRepository& r, domain::Cashier c) {
         c.role = "cajero";
         return r.Update(c);
       },
       true},
      {"deactivated",
       [](domain::CashierRepository& r, domain::Cashier c) {
         c.is_active = false;
         return r.Update(c);
       },
       true},
      {"deleted", [](domain::CashierRepository& r, domain::Cashier c) { return r.Delete(c.id); },
       true},
      {"saved unchanged",
       [](domain::CashierRepository& r, domain::Cashier c) { return r.Update(c); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cashiers_->rows.clear();
    AddCashier("c-1", "Ana", "1234", "cajero", true);
    AddCashier("c-2", "Berta", "9999", "admin", true);
    // Made again for each case because the Rebuild at the end of the previous one replaced auth_,
    // and the decorator must end sessions in the service that is checked.
    SessionEndingCashiers console(cashiers_, auth_);
    std::string berta = LoginToken("Berta", "9999");
    std::string berta_again = LoginToken("berta", "9999");
    std::string ana = LoginToken("Ana", "1234");
    // "saved unchanged" goes through Update as well, so writing a row is not enough to end
    // sessions; something that matters must differ.
    ASSERT_TRUE(c.change(console, CashierRow("c-2")));
    // Her row was read at login and is not read again yet: the ended record alone refuses.
    ExpectEnded(*auth_, {berta, berta_again}, c.ends);
    EXPECT_TRUE(auth_->SessionFromToken(ana));
    // And a restart does not bring them back.
    Rebuild();
    EXPECT_EQ(!auth_->SessionFromToken(berta), c.ends);
    EXPECT_TRUE(auth_->SessionFromToken(ana));
  }
}

TEST_F(AuthServiceTest, LogoutEndsOnlyThatSessionAndRestartsKeepTheRest) {
  std::string first = LoginToken("Ana", "1234");
  // The clock stands still between the two logins, so only the session id can make the tokens
  // differ.
  std::string second = LoginToken("Ana", "1234");  // the same second, the same user
  EXPECT_NE(first, second);
  auto a = auth_->ParseToken(first);
  auto b = auth_->ParseToken(second);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(a->id.size(), 32u);

  // Takes the whole token, not the id, and must leave Ana's other session open.
  auth_->EndSession(first);
  auto ended = auth_->SessionFromToken(first);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().Message(), "sesion terminada");
  EXPECT_TRUE(auth_->SessionFromToken(second));

  // After the restart only the sessions file can tell the ended session from the open one.
  Rebuild();
  EXPECT_FALSE(auth_->SessionFromToken(first));
  EXPECT_TRUE(auth_->SessionFromToken(second));
  auth_->EndSession("not-a-token");  // nothing to end, nothing broken
  EXPECT_TRUE(auth_->SessionFromToken(second));
}

TEST_F(AuthServiceTest, TheSessionsFileHoldsNoUsableId) {
  std::string token = LoginToken("Ana", "1234");
  auto s = auth_->ParseToken(token);
  ASSERT_TRUE(s);
  auto file = files::Read(dir_.File("sessions.json"));
  ASSERT_TRUE(file) << file.error().Message();
  // The file names a session by the SHA-256 of its id, so reading the file does not give the id
  // that a token carries.
  EXPECT_EQ(file->find(s->id), std::string::npos);
  EXPECT_NE(file->find(crypto::Sha256Hex(s->id)), std::string::npos);
}

TEST_F(AuthServiceTest, ExpiredSessionsLeaveTheFile) {
  std::string old = LoginToken("Ana", "1234");
  // Ana's session lasts 12 hours, so after 13 it has expired.
  now_ += 13 * 3600;
  // The file is read right after this login, so the login itself must have rewritten it without
  // Ana's expired entry.
  std::string fresh = LoginToken("Berta", "9999");
  auto file = files::Read(dir_.File("sessions.json"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find("\"Ana\""), std::string::npos) << *file;
  EXPECT_NE(file->find("\"Berta\""), std::string::npos) << *file;
  EXPECT_TRUE(auth_->SessionFromToken(fresh));
}

TEST_F(AuthServiceTest, ARootPasswordChangeEndsRootSessions) {
  cfg_.auth.root_password_hash = FastHash("s3creta");
  Rebuild();
  std::string token = LoginToken("superuser", "s3creta");
  ASSERT_TRUE(auth_->SessionFromToken(token));
  // Publishes a changed copy while cfg_ stays as it was. The service is not rebuilt and the clock
  // does not move, so a root session must notice a new password at its next use.
  store_->Publish([&] {
    config::Config changed = cfg_;
    changed.auth.root_password_hash = FastHash("otra-clave");
    return changed;
  }());
  auto s = auth_->SessionFromToken(token);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "clave cambiada: sesion terminada");

  // The same from the environment, which overrides the file.
  std::string again = LoginToken("superuser", "otra-clave");
  ASSERT_TRUE(auth_->SessionFromToken(again));
  setenv("POS_ROOT_PASSWORD", "de-la-consola", 1);
  // Neither Publish nor Rebuild follows: the environment is consulted when the session is checked,
  // not just at login.
  setenv("POS_ROOT_PASSWORD_HASH", FastHash("de-la-consola").c_str(), 1);
  EXPECT_FALSE(auth_->SessionFromToken(again));
}

TEST_F(AuthServiceTest, RootSessionFollowsTheConfiguredName) {
  cfg_.auth.root_password_hash = FastHash("s3creta");
  Rebuild();
  std::string token = LoginToken("superuser", "s3creta");
  ASSERT_TRUE(auth_->SessionFromToken(token));
  // The password hash stays the same, so the new name alone has to end the session.
  store_->Publish([&] {
    config::Config renamed = cfg_;
    renamed.auth.root_user = "jefe";
    return renamed;
  }());
  auto s = auth_->SessionFromToken(token);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "usuario de sesion no disponible");
}

TEST_F(AuthServiceTest, KeyIsTheTrimmedConfiguredSecret) {
  std::string token = LoginToken("Ana", "1234");
  // The blanks and the tab are trimmed before the key is made, so a token signed with the plain
  // secret still verifies.
  cfg_.auth.session_secret = "  a-configured-secret \t";
  Rebuild();
  EXPECT_TRUE(auth_->SessionFromToken(token));

  // The session is still open in the file; the refusal comes from the signature alone.
  cfg_.auth.session_secret = "another-secret";
  Rebuild();
  auto s = auth_->SessionFromToken(token);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "firma de sesion invalida");
}

TEST_F(AuthServiceTest, EmptySecretIsNeverDerivedFromOtherSettings) {
  // Without a secret the service still signs tokens that work until it restarts, but its next
  // start uses a different key. Were the key derived from the root hash, which stays the same
  // here, the token would survive the second Rebuild.
  cfg_.auth.session_secret = "";
  cfg_.auth.root_password_hash = FastHash("s3creta");
  Rebuild();
  std::string token = LoginToken("Ana", "1234");
  EXPECT_TRUE(auth_->SessionFromToken(token));
  Rebuild();  // the same settings after a restart
  auto s = auth_->SessionFromToken(token);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "firma de sesion invalida");
}

TEST_F(AuthServiceTest, Lifetime) {
  struct Case {
    int64_t hours;
    int64_t want_seconds;
  };
  // Zero and negative hours fall back to 12. A lifetime is held in nanoseconds in 64 bits, so the
  // largest whole number of hours is 2562047, and INT64_MAX hours is capped to 9223369200 seconds.
  const std::vector<Case> cases = {
      {0, 12 * 3600},
      {-3, 12 * 3600},
      {5, 5 * 3600},
      {INT64_MAX, (INT64_MAX / Duration::kHour) * 3600},  // capped, never wrapped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hours);
    cfg_.auth.session_ttl_hours = c.hours;
    Rebuild();
    EXPECT_EQ(auth_->TTL().ns / Duration::kSecond, c.want_seconds);
    // The capped lifetime must also give a usable expiry: if adding it to the current time wrapped
    // around, the new session would already be over.
    std::string token = LoginToken("Ana", "1234");
    EXPECT_TRUE(auth_->SessionFromToken(token));
  }
}

}  // namespace
}  // namespace pos::service::testing
