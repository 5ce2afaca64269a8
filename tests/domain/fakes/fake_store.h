#pragma once
// Shared bits of the in-memory repositories used by service tests: one lock per fake, an
// optional error that every operation returns (to drive failure paths), and the row-by-id
// look-up that fails with the storage layer's no-row error.
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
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
  // LIKE '%text%' as the database does it: A-Z folded only.
  static bool Like(const std::string& value, const std::string& part) {
    return text::AsciiLower(value).find(text::AsciiLower(part)) != std::string::npos;
  }

  mutable std::mutex mu_;
  std::optional<Error> fail_;
};

}  // namespace pos::domain::fakes
