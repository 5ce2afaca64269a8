/*
 * Keeps cashiers in a public vector and answers repository calls from it. Calls by row id mostly
 * go through the FakeStore helpers, both listings go through List, and the other look-ups scan
 * rows themselves. Each path takes mu_ before Check, and the mutex is not recursive, so a method
 * holding it must not call another that locks.
 */
#pragma once
// In-memory cashier repository. ValidatePIN compares the stored PIN as plain text: tests that
// need hashed PINs use the real repository.
#include "domain/fakes/fake_store.h"
#include "domain/repositories.h"
#include "domain/user_names.h"

namespace pos::domain::fakes {

class FakeCashierRepository : public CashierRepository, public FakeStore {
 public:
  std::vector<Cashier> rows;

  Status Create(const Cashier& c) override { return Insert(rows, c); }
  Status Delete(const std::string& id) override { return Deactivate(rows, id); }
  Result<std::vector<Cashier>> GetAll() override { return List(true); }
  Result<std::vector<Cashier>> GetAllIncludingInactive() override { return List(false); }
  Result<Cashier> GetByID(const std::string& id) override { return Lookup(rows, id); }
  Result<Cashier> GetByName(const std::string& name) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    for (const auto& r : rows) {
      // An inactive cashier is skipped even when the name matches; among active matches the first
      // stored wins.
      if (r.is_active && SameUserName(r.name, name)) return r;
    }
    return Fail(ErrNoRows());
  }
  Status Update(const Cashier& c) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    // Only these four fields are copied, so the rest of the stored row survives. An unknown id
    // changes nothing and still gives Ok.
    for (auto& r : rows) {
      if (r.id == c.id) {
        r.name = c.name;
        r.pin = c.pin;
        r.role = c.role;
        r.is_active = c.is_active;
      }
    }
    return Ok();
  }
  Result<Cashier> ValidatePIN(const std::string& id, const std::string& pin) override {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    for (const auto& r : rows) {
      // Unknown id, switched-off cashier and wrong PIN all end in the same no-row error.
      if (r.id == id && r.is_active && r.pin == pin) return r;
    }
    return Fail(ErrNoRows());
  }

 private:
  Result<std::vector<Cashier>> List(bool active_only) {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    std::vector<Cashier> out;
    for (const auto& r : rows) {
      if (!active_only || r.is_active) out.push_back(r);
    }
    // Stable, so cashiers of equal name stay in insertion order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Cashier& a, const Cashier& b) { return a.name < b.name; });
    return out;
  }
};

}  // namespace pos::domain::fakes
