#pragma once
// Customers and the cashiers who log in at the till.
#include <string>

#include "base/time.h"
#include "domain/roles.h"

namespace pos::domain {

struct Customer {
  std::string id;
  std::string name;
  std::string tax_id;
  std::string email;
  std::string phone;
  bool is_vip = false;
  Time created_at;
  Time updated_at;
};

struct Cashier {
  std::string id;
  std::string branch_id;
  std::string name;
  std::string pin;  // as stored: a bcrypt hash or a legacy plain PIN
  Role role;
  bool is_active = false;
  Time created_at;
  Time updated_at;
};

}  // namespace pos::domain
