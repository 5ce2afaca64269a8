#pragma once
// A record shared by every module and replaced whole: readers take the current value and keep
// it for as long as they need it; writers copy, change, save and only then publish the copy.
#include <functional>
#include <memory>
#include <mutex>

#include "base/error.h"

namespace pos::config {

template <class T>
class Shared {
 public:
  explicit Shared(T initial) : current_(std::make_shared<const T>(std::move(initial))) {}

  std::shared_ptr<const T> Get() const {
    std::lock_guard lock(read_mu_);
    return current_;
  }

  void Publish(T value) {
    auto next = std::make_shared<const T>(std::move(value));
    std::lock_guard writer(write_mu_);
    Swap(std::move(next));
  }

  // Changes a copy of the current value, persists it with `save` and publishes it. Writers are
  // serialised, so two overlapping changes never lose one another; a failed change or save
  // leaves the current value untouched.
  Status Update(const std::function<Status(T&)>& change, const std::function<Status(T&)>& save) {
    std::lock_guard writer(write_mu_);
    T copy = *Get();
    if (auto st = change(copy); !st) return st;
    if (auto st = save(copy); !st) return st;
    Swap(std::make_shared<const T>(std::move(copy)));
    return Ok();
  }

 private:
  void Swap(std::shared_ptr<const T> next) {
    std::shared_ptr<const T> old;
    {
      std::lock_guard lock(read_mu_);
      old = std::move(current_);
      current_ = std::move(next);
    }
    // `old` is released outside the lock; readers that still hold it keep it alive.
  }

  mutable std::mutex read_mu_;
  std::mutex write_mu_;
  std::shared_ptr<const T> current_;
};

}  // namespace pos::config
