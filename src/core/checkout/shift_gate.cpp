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
    ++checkout_waiting_;
    cv_.wait(lock, [&] { return !closing_; });
    --checkout_waiting_;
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
  // The bound counts from this call: a second close (a double tap) waits for the first only
  // within its own bound, never the first's wait and then its own.
  const auto deadline = std::chrono::steady_clock::now() + close_wait_;
  std::unique_lock lock(mu_);
  ++close_waiting_;
  const bool turn = cv_.wait_until(lock, deadline, [&] { return !closing_; });
  --close_waiting_;
  if (!turn) return Fail(checkouts_ > 0 ? kCheckoutInFlightMessage : kCloseInProgressMessage);
  closing_ = true;
  if (!cv_.wait_until(lock, deadline, [&] { return checkouts_ == 0; })) {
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

int ShiftGate::ClosesWaiting() const {
  std::lock_guard lock(mu_);
  return close_waiting_;
}

bool ShiftGate::Closing() const {
  std::lock_guard lock(mu_);
  return closing_;
}

int ShiftGate::CheckoutsWaiting() const {
  std::lock_guard lock(mu_);
  return checkout_waiting_;
}

}  // namespace pos::checkout
