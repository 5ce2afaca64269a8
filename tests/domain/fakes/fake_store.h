#pragma once
// Shared bits of the in-memory repositories used by service tests: one lock per fake, an
// optional error that every operation returns (to drive failure paths), the row-by-id look-up
// that fails with the storage layer's no-row error, and the operations on rows by id that the
// fakes share (each under the lock and the optional error).
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fold.h"
#include "base/text.h"
#include "domain/errors.h"

namespace pos::domain::fakes {

class FakeStore {
 public:
  // When set, every operation fails with this error and changes nothing.
  void FailWith(std::optional<Error> e) {
    std::lock_guard lock(mu_);
    fail_ = std::move(e);
  }

 protected:
  Status Check() const {
    if (fail_) return Fail(*fail_);
    return Ok();
  }
  template <class T>
  static Result<T> Find(const std::vector<T>& rows, const std::string& id) {
    for (const auto& r : rows) {
      if (r.id == id) return r;
    }
    return Fail(ErrNoRows());
  }
  template <class T>
  static bool Replace(std::vector<T>& rows, const T& row) {
    for (auto& r : rows) {
      if (r.id == row.id) {
        r = row;
        return true;
      }
    }
    return false;
  }
  template <class T>
  Status Insert(std::vector<T>& rows, const T& row) {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    rows.push_back(row);
    return Ok();
  }
  // Deleting leaves the row in place, switched off.
  template <class T>
  Status Deactivate(std::vector<T>& rows, const std::string& id) {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    for (auto& r : rows) {
      if (r.id == id) r.is_active = false;
    }
    return Ok();
  }
  template <class T>
  Result<T> Lookup(const std::vector<T>& rows, const std::string& id) const {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return Fail(st.error());
    return Find(rows, id);
  }
  // An unknown id changes nothing and is no failure, as an UPDATE of no row.
  template <class T>
  Status Overwrite(std::vector<T>& rows, const T& row) {
    std::lock_guard lock(mu_);
    if (auto st = Check(); !st) return st;
    Replace(rows, row);
    return Ok();
  }
  // The text anywhere in the value, case and accents ignored, as the product search does it.
  static bool FoldedContains(const std::string& value, const std::string& part) {
    return text::Fold(value).find(text::Fold(part)) != std::string::npos;
  }

  mutable std::mutex mu_;
  std::optional<Error> fail_;
};

}  // namespace pos::domain::fakes
