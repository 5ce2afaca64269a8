#pragma once
// The sales whose receipt is being posted at this moment, so that a manual send does not post
// a sale the automatic hook is posting (two documents for one sale).
#include <mutex>
#include <set>
#include <string>

namespace pos::sapsales {

class SalesInFlight {
 public:
  // False when the sale is being posted already.
  bool TryBegin(const std::string& sale_id) {
    std::lock_guard lock(mu_);
    return ids_.insert(sale_id).second;
  }
  void End(const std::string& sale_id) {
    std::lock_guard lock(mu_);
    ids_.erase(sale_id);
  }

 private:
  std::mutex mu_;
  std::set<std::string> ids_;
};

// Holds a sale for the life of the scope when it was free.
class InFlightGuard {
 public:
  InFlightGuard(SalesInFlight* set, std::string sale_id) : set_(set), id_(std::move(sale_id)) {
    held_ = set_ == nullptr || set_->TryBegin(id_);
  }
  ~InFlightGuard() {
    if (held_ && set_ != nullptr) set_->End(id_);
  }
  InFlightGuard(const InFlightGuard&) = delete;
  InFlightGuard& operator=(const InFlightGuard&) = delete;
  bool Held() const { return held_; }

 private:
  SalesInFlight* set_;
  std::string id_;
  bool held_ = false;
};

}  // namespace pos::sapsales
