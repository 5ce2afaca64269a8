#include <gtest/gtest.h>

#include <stdlib.h>
#include <functional>

#include "base/log.h"
#include "crypto/crypto.h"
#include "domain/errors.h"
#include "service/auth/auth_fixture.h"

namespace pos::service::testing {
namespace {

using AuthServiceTest = AuthFixture;

std::string FastHash(std::string_view password) {
  auto h = crypto::BcryptHash(password, 4);
  EXPECT_TRUE(h);
  return h ? *h : std::string();
}

TEST_F(AuthServiceTest, RootLogsInWithAnyCaseAndGetsTheConfiguredName) {
  cfg_.auth.root_password_hash = FastHash("s3creta");
  Rebuild();
  auto s = auth_->Authenticate("  superUSER ", "s3creta");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->user, "SuperUser");
  EXPECT_EQ(s->role, "root");
  EXPECT_EQ(s->expires_at.Unix(), kStart + 12 * 3600);

  auto wrong = auth_->Authenticate("SuperUser", "s3creta ");  // the password is never trimmed
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Is(ErrInvalidCredentials()));
}

TEST_F(AuthServiceTest, RootFromTheEnvironment) {
  // Without a stored hash the environment's password is accepted, through a hash of its own.
  setenv("POS_ROOT_PASSWORD", " desde-env ", 1);
  EXPECT_TRUE(auth_->Authenticate("SuperUser", "desde-env"));
  EXPECT_FALSE(auth_->Authenticate("SuperUser", "desde-env2"));
  EXPECT_TRUE(auth_->Authenticate("SuperUser", "desde-env"));  // the cached hash still works

  setenv("POS_ROOT_PASSWORD_HASH", FastHash("hash-env").c_str(), 1);
  EXPECT_TRUE(auth_->Authenticate("SuperUser", "hash-env"));
  EXPECT_FALSE(auth_->Authenticate("SuperUser", "desde-env"));  // the hash wins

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
  cashiers_->FailWith(Error("database is locked"));
  log::Capture logs;
  EXPECT_FALSE(auth_->Authenticate("Ana", ""));
  EXPECT_FALSE(logs.Contains("[auth]")) << logs.Text();
  EXPECT_FALSE(auth_->Authenticate("Ana", "1234"));
  EXPECT_TRUE(logs.Contains("[auth] error buscando cajero: database is locked")) << logs.Text();
}

TEST_F(AuthServiceTest, UserNameWithABarKeepsItsSession) {
  AddCashier("c-bar", "Caja|Norte", "2468", "admin", true);
  std::string token = LoginToken("caja|norte", "2468");
  auto s = auth_->SessionFromToken(token);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->user, "Caja|Norte");
  EXPECT_EQ(s->role, "admin");
}

TEST_F(AuthServiceTest, HolderChangesEndTheSessionAtOnce) {
  struct Case {
    const char* name;
    std::function<void(AuthServiceTest&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"deactivated", [](AuthServiceTest& f) { f.CashierRow("c-2").is_active = false; },
       "usuario de sesion no disponible: sql: no rows in result set"},
      {"renamed", [](AuthServiceTest& f) { f.CashierRow("c-2").name = "Berta Soto"; },
       "usuario de sesion no disponible: sql: no rows in result set"},
      {"demoted", [](AuthServiceTest& f) { f.CashierRow("c-2").role = "cajero"; },
       "perfil de sesion cambiado"},
      {"table unreadable", [](AuthServiceTest& f) { f.cashiers_->FailWith(Error("locked")); },
       "usuario de sesion no disponible: locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cashiers_->rows.clear();
    cashiers_->FailWith(std::nullopt);
    AddCashier("c-2", "Berta", "9999", "admin", true);
    std::string token = LoginToken("Berta", "9999");
    ASSERT_TRUE(auth_->SessionFromToken(token));
    c.change(*this);
    auto s = auth_->SessionFromToken(token);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.message);
  }
}

TEST_F(AuthServiceTest, RootSessionFollowsTheConfiguredName) {
  cfg_.auth.root_password_hash = FastHash("s3creta");
  Rebuild();
  std::string token = LoginToken("superuser", "s3creta");
  ASSERT_TRUE(auth_->SessionFromToken(token));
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
  cfg_.auth.session_secret = "  a-configured-secret \t";
  Rebuild();
  EXPECT_TRUE(auth_->SessionFromToken(token));

  cfg_.auth.session_secret = "another-secret";
  Rebuild();
  auto s = auth_->SessionFromToken(token);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "firma de sesion invalida");
}

TEST_F(AuthServiceTest, EmptySecretIsNeverDerivedFromOtherSettings) {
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
    std::string token = LoginToken("Ana", "1234");
    EXPECT_TRUE(auth_->SessionFromToken(token));
  }
}

}  // namespace
}  // namespace pos::service::testing
