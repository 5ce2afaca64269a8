#include "core/checkout/shift_gate.h"

#include <utility>

namespace pos::checkout {

const Error& ErrShiftClosed() {
  static const Error e(kShiftClosedMessage);
  return e;
}

ShiftGate::ShiftGate(IsOpenFn is_open, std::chrono::milliseconds close_wait)
    : is_open_(std::move(is_open)), close_wait_(close_wait) {}

ShiftGate::Hold::~Hold() {
  if (gate_ != nullptr) gate_->Leave(close_);
}

void ShiftGate::Leave(bool close) {
  {
    std::lock_guard lock(mu_);
    if (close) {
      closing_ = false;
    } else {
      --checkouts_;
    }
  }
  cv_.notify_all();
}

pos::Result<ShiftGate::Hold> ShiftGate::EnterCheckout(const std::string& shift_id) {
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !closing_; });
    ++checkouts_;
  }
  Hold hold(this, false);
  // Read once in: no close of this till can begin before the sale is stored or refused.
  auto open = is_open_ ? is_open_(shift_id) : pos::Result<bool>(true);
  if (!open) return Fail("leyendo la jornada", open.error());
  if (!*open) return Fail(ErrShiftClosed());
  return hold;
}

pos::Result<ShiftGate::Hold> ShiftGate::EnterClose() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !closing_; });
  closing_ = true;
  if (!cv_.wait_for(lock, close_wait_, [&] { return checkouts_ == 0; })) {
    closing_ = false;
    lock.unlock();
    cv_.notify_all();
    return Fail(kCheckoutInFlightMessage);
  }
  return Hold(this, true);
}

int ShiftGate::InFlight() const {
  std::lock_guard lock(mu_);
  return checkouts_;
}

}  // namespace pos::checkout
