/*
 * Wraps another cashier repository and, once a write has succeeded there, has the login service
 * end the sessions of the cashier concerned.
 */
#include "service/auth/session_ending_cashiers.h"

#include <utility>

namespace pos::service {

SessionEndingCashiers::SessionEndingCashiers(std::shared_ptr<domain::CashierRepository> inner,
                                             std::shared_ptr<const AuthService> auth)
    : inner_(std::move(inner)), auth_(std::move(auth)) {}

Status SessionEndingCashiers::Update(const domain::Cashier& c) {
  // Read before the write, because sessions are ended by the name they were opened under and a
  // rename replaces it.
  auto before = inner_->GetByID(c.id);
  auto st = inner_->Update(c);
  if (!st || !before) return st;
  if (before->name != c.name || before->pin != c.pin || before->role != c.role ||
      before->is_active != c.is_active) {
    auth_->EndSessionsOf(before->name);
  }
  return st;
}

Status SessionEndingCashiers::Delete(const std::string& id) {
  auto before = inner_->GetByID(id);
  auto st = inner_->Delete(id);
  if (st && before) auth_->EndSessionsOf(before->name);
  return st;
}

}  // namespace pos::service
