// Logins against the real cashier table of a fresh master-data database.
#include <gtest/gtest.h>
#include "config/store.h"
#include "crypto/crypto.h"
#include "platform/db/db.h"
#include "repository/sqlite/cashier_repository.h"
#include "service/auth/auth_service.h"
#include "service/auth/session_ending_cashiers.h"
#include "support/migrated_databases.h"
#include "support/temp_dir.h"

namespace pos::service {
namespace {

// Each test gets its own database with one company, one branch and one cashier, and an AuthService
// reading cashiers through the SQLite repository.
class SqliteLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    auto dbs = ::pos::testing::OpenMigratedDatabases(dir_);
    ASSERT_TRUE(dbs) << dbs.error().Message();
    // These tests use the master data alone, so the other database is closed at once.
    dbs->tx.Close();
    mt_ = dbs->mt;
    Exec("INSERT INTO companies (id, name, tax_id) VALUES ('co-1', 'Heladería', '76.000.000-0')");
    Exec("INSERT INTO branches (id, company_id, name) VALUES ('br-1', 'co-1', 'Centro')");
    // A PIN brought in plain by an older database.
    Exec(
        "INSERT INTO cashiers (id, branch_id, name, pin, role, is_active) VALUES "
        "('c-1', 'br-1', 'Ana', '1234', 'admin', 1)");
    cashiers_ = std::make_shared<sqlite::CashierRepository>(mt_);

    config::Config cfg;
    cfg.auth.root_user = "root";
    cfg.auth.session_secret = "secret";
    // The service and the tests share one repository object, so a test can read back what a login
    // wrote.
    auto auth = AuthService::New(std::make_shared<config::ConfigStore>(cfg, dir_ + "/setup.json"),
                                 cashiers_);
    ASSERT_TRUE(auth) << auth.error().Message();
    auth_ = *auth;
  }
  // The service and the repository go first because they work on the database that is closed last.
  void TearDown() override {
    auth_.reset();
    cashiers_.reset();
    if (mt_) mt_.Close();
  }
  void Exec(std::string_view sql) {
    auto st = mt_.Exec(sql);
    ASSERT_TRUE(st) << st.error().Message();
  }
  // ASSERT_TRUE needs a function that returns void, so this one uses EXPECT_TRUE and falls back to
  // an empty string.
  std::string StoredPin() {
    auto c = cashiers_->GetByID("c-1");
    EXPECT_TRUE(c);
    return c ? c->pin : "";
  }

  ::pos::testing::TempDir tmp_{"authsvc"};
  // Members are destroyed in reverse order, so tmp_, declared above, outlives the database handle
  // and the services.
  std::string dir_;
  db::MtDB mt_;
  std::shared_ptr<sqlite::CashierRepository> cashiers_;
  std::shared_ptr<AuthService> auth_;
};

TEST_F(SqliteLoginTest, PlainPinIsHashedOnFirstLoginAndDeactivationEndsTheSession) {
  // The stored PIN is a prefix of this one, which must not be enough to match.
  EXPECT_FALSE(auth_->Authenticate("ana", "12345"));
  EXPECT_EQ(StoredPin(), "1234");  // a failed match changes nothing

  auto s = auth_->Authenticate("ana", "1234");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->role, "admin");
  EXPECT_TRUE(crypto::IsBcryptHash(StoredPin()));
  EXPECT_TRUE(auth_->Authenticate("ANA", "1234"));  // and verifies as a hash from now on

  std::string token = auth_->SignToken(*s);
  // Shows that the token works before the deletion, so the refusal below can only come from the
  // cashier's removal.
  ASSERT_TRUE(auth_->SessionFromToken(token));
  // Deleted the way the console does it: the session ends at once.
  SessionEndingCashiers console(cashiers_, auth_);
  ASSERT_TRUE(console.Delete("c-1"));
  auto after = auth_->SessionFromToken(token);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Message(), "sesion terminada");
}

}  // namespace
}  // namespace pos::service
