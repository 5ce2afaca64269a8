#pragma once
// An auth service over an in-memory cashier table, a fixed session secret, a clock the test
// moves by hand and a sessions file in a private folder (Rebuild is a restart).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "config/store.h"
#include "domain/fakes/cashier_repository.h"
#include "service/auth/auth_service.h"
#include "support/temp_dir.h"

namespace pos::service::testing {

inline constexpr int64_t kStart = 1700000000;

class AuthFixture : public ::testing::Test {
 public:
  AuthFixture() {
    unsetenv("POS_ROOT_PASSWORD");
    unsetenv("POS_ROOT_PASSWORD_HASH");
    cfg_.terminal.id = "T-01";
    cfg_.auth.root_user = "SuperUser";
    cfg_.auth.session_secret = "a-configured-secret";
    AddCashier("c-1", "Ana", "1234", "cajero", true);
    AddCashier("c-2", "Berta", "9999", "admin", true);
    Rebuild();
  }
  ~AuthFixture() override {
    unsetenv("POS_ROOT_PASSWORD");
    unsetenv("POS_ROOT_PASSWORD_HASH");
  }

  void Rebuild() {
    store_ = std::make_shared<config::ConfigStore>(cfg_, "setup.json");
    AuthOptions options;
    options.now = [this] { return Time::FromUnix(now_); };
    options.sessions_path = dir_.File("sessions.json");
    auto svc = AuthService::New(store_, cashiers_, options);
    ASSERT_TRUE(svc) << svc.error().Message();
    auth_ = *svc;
  }

  void AddCashier(const std::string& id, const std::string& name, const std::string& pin,
                  const std::string& role, bool active) {
    domain::Cashier c;
    c.id = id;
    c.name = name;
    c.pin = pin;
    c.role = role;
    c.is_active = active;
    cashiers_->rows.push_back(c);
  }

  domain::Cashier& CashierRow(const std::string& id) {
    for (auto& c : cashiers_->rows) {
      if (c.id == id) return c;
    }
    throw std::runtime_error("no cashier " + id);
  }

  // Logs in and returns the token the login page would put in the cookie.
  std::string LoginToken(const std::string& user, const std::string& password) {
    auto s = auth_->Authenticate(user, password);
    EXPECT_TRUE(s) << user << ": " << s.error().Message();
    return s ? auth_->SignToken(*s) : std::string();
  }

  ::pos::testing::TempDir dir_{"auth"};
  int64_t now_ = kStart;
  config::Config cfg_;
  std::shared_ptr<domain::fakes::FakeCashierRepository> cashiers_ =
      std::make_shared<domain::fakes::FakeCashierRepository>();
  std::shared_ptr<config::ConfigStore> store_;
  std::shared_ptr<AuthService> auth_;
};

}  // namespace pos::service::testing
