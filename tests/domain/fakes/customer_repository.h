#pragma once
// In-memory customer repository; counts the look-ups by id, so a test can tell how often a
// caller reads a customer.
#include <cstdint>

#include "domain/fakes/fake_store.h"
#include "domain/people.h"
#include "domain/repositories.h"

namespace pos::domain::fakes {

class FakeCustomerRepository : public CustomerRepository, public FakeStore {
 public:
  std::vector<Customer> rows;
  int64_t lookups = 0;  // GetByID calls

  // A stored customer with only what a case needs.
  void Add(std::string id, std::string name, bool is_vip) {
    Customer c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.is_vip = is_vip;
    rows.push_back(std::move(c));
  }

  Status Create(const Customer& c) override { return Insert(rows, c); }
  Status Delete(const std::string& id) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    std::erase_if(rows, [&](const Customer& c) { return c.id == id; });
    return Ok();
  }
  Result<std::vector<Customer>> GetAll() override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    return rows;
  }
  Result<Customer> GetByID(const std::string& id) override {
    {
      std::lock_guard lock(mu_);
      ++lookups;
    }
    return Lookup(rows, id);
  }
  Result<std::vector<Customer>> Search(const std::string& text) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    std::vector<Customer> out;
    for (const auto& c : rows) {
      if (c.name.find(text) != std::string::npos) out.push_back(c);
    }
    return out;
  }
  Status Update(const Customer& c) override { return Overwrite(rows, c); }
};

}  // namespace pos::domain::fakes
