#pragma once
// The till's checkouts and the close of its shift never overlap. A checkout holds the gate from
// before it prices and asks any terminal until its sale is stored (a card read included); the
// close takes the gate alone: it keeps new checkouts waiting, waits for those in flight up to a
// bound, and counts the shift's sales only once none can still be stored. A checkout that gets
// in after a close finds its shift closed and is refused before any terminal is asked.
//
// Thread-safe. One close at a time; checkouts run side by side (one per cart is the
// orchestrator's own rule).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "base/error.h"

namespace pos::checkout {

inline constexpr char kShiftClosedMessage[] = "La jornada está cerrada: abra una nueva para cobrar";
inline constexpr char kCheckoutInFlightMessage[] =
    "Hay un cobro en curso: espere a que termine para cerrar la jornada";
inline constexpr char kCloseInProgressMessage[] =
    "Ya se está cerrando la jornada: espere a que termine";

// A sale for a shift that is no longer open; its message is kShiftClosedMessage. The sale store
// gives it too, when it finds the shift closed in the sale's own transaction. Compare with Is().
const Error& ErrShiftClosed();

// How long a close waits for the checkouts in flight before it refuses.
inline constexpr std::chrono::milliseconds kCloseWaitsForCheckouts{15000};

class ShiftGate {
 public:
  // Whether the shift with this id is open now, as stored; an error when that cannot be read.
  using IsOpenFn = std::function<pos::Result<bool>(const std::string& shift_id)>;

  explicit ShiftGate(IsOpenFn is_open,
                     std::chrono::milliseconds close_wait = kCloseWaitsForCheckouts);
  ShiftGate(const ShiftGate&) = delete;
  ShiftGate& operator=(const ShiftGate&) = delete;

  // Held while it lives; moving hands the hold on.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : gate_(other.gate_), close_(other.close_) {
      other.gate_ = nullptr;
    }
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    ~Hold();

   private:
    friend class ShiftGate;
    Hold(ShiftGate* gate, bool close) : gate_(gate), close_(close) {}
    ShiftGate* gate_;
    bool close_;
  };

  // A checkout for a sale in `shift_id`. Waits while a close runs (at most its bound and its
  // writing), then refuses ErrShiftClosed() when the shift is not open, or the read's error.
  pos::Result<Hold> EnterCheckout(const std::string& shift_id);
  // The close: no checkout starts while it is held. Waits for the checkouts in flight up to the
  // bound, counted from this call; refuses kCheckoutInFlightMessage when one is still running
  // then. A second close waits for the first within that same bound (kCloseInProgressMessage
  // when the first still holds the gate then).
  pos::Result<Hold> EnterClose();

  // Checkouts holding the gate now (tests and logs).
  int InFlight() const;
  // Closes waiting for another close, and checkouts waiting for a close, now: a test waits
  // until the other side is blocked before it lets go.
  int ClosesWaiting() const;
  int CheckoutsWaiting() const;
  // A close holds the gate or waits for the checkouts in flight.
  bool Closing() const;

 private:
  void Leave(bool close);

  IsOpenFn is_open_;
  std::chrono::milliseconds close_wait_;
  mutable std::mutex mu_;
  std::condition_variable cv_;  // a checkout left, or a close ended
  int checkouts_ = 0;           // guarded by mu_
  bool closing_ = false;        // guarded by mu_: a close holds the gate, or waits for it
  int close_waiting_ = 0;       // guarded by mu_: closes waiting for another close
  int checkout_waiting_ = 0;    // guarded by mu_: checkouts waiting for a close
};

}  // namespace pos::checkout
