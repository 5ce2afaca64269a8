#pragma once
// The cashier table as the console writes it: a change of a cashier's name, PIN, role or active
// flag, or its deletion, ends that cashier's open sessions at once. Reads pass through.
#include <memory>
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "service/auth/auth_service.h"

namespace pos::service {

class SessionEndingCashiers final : public domain::CashierRepository {
 public:
  SessionEndingCashiers(std::shared_ptr<domain::CashierRepository> inner,
                        std::shared_ptr<const AuthService> auth);

  Status Create(const domain::Cashier& c) override { return inner_->Create(c); }
  Status Delete(const std::string& id) override;
  Result<std::vector<domain::Cashier>> GetAll() override { return inner_->GetAll(); }
  Result<std::vector<domain::Cashier>> GetAllIncludingInactive() override {
    return inner_->GetAllIncludingInactive();
  }
  Result<domain::Cashier> GetByID(const std::string& id) override { return inner_->GetByID(id); }
  Result<domain::Cashier> GetByName(const std::string& name) override {
    return inner_->GetByName(name);
  }
  Status Update(const domain::Cashier& c) override;
  Result<domain::Cashier> ValidatePIN(const std::string& id, const std::string& pin) override {
    return inner_->ValidatePIN(id, pin);
  }

 private:
  std::shared_ptr<domain::CashierRepository> inner_;
  std::shared_ptr<const AuthService> auth_;
};

}  // namespace pos::service
