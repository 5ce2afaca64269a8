// The till's checkouts and the close of its shift never overlap: the close waits for a checkout
// in flight (or refuses past its bound, leaving the gate open), a checkout arriving during a
// close waits for it and then finds its shift closed. Each order is forced with flags the
// threads set, never with the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/checkout/shift_gate.h"

namespace pos::checkout {
namespace {

using namespace std::chrono_literals;

class ShiftGateTest : public ::testing::Test {
 protected:
  std::atomic<bool> open_{true};
  ShiftGate gate_{[this](const std::string& id) -> pos::Result<bool> {
                    if (id == "unreadable") return Fail("database is locked");
                    return open_.load();
                  },
                  30s};
};

TEST_F(ShiftGateTest, TheCloseWaitsForTheCheckoutInFlight) {
  auto checkout = std::make_optional(gate_.EnterCheckout("s-1").value());
  EXPECT_EQ(gate_.InFlight(), 1);
  std::atomic<bool> released{false};
  bool released_when_closed = false;
  std::thread close([&] {
    auto held = gate_.EnterClose();
    ASSERT_TRUE(held) << held.error().Message();
    released_when_closed = released.load();
  });
  released.store(true);
  checkout.reset();
  close.join();
  EXPECT_TRUE(released_when_closed) << "the close got in while the sale was in flight";
  EXPECT_EQ(gate_.InFlight(), 0);
}

TEST_F(ShiftGateTest, ACheckoutDuringTheCloseWaitsAndFindsItsShiftClosed) {
  auto close = std::make_optional(gate_.EnterClose().value());
  std::atomic<bool> ended{false};
  bool ended_first = false;
  std::optional<Error> late;  // the checkout's refusal
  std::thread checkout([&] {
    auto entered = gate_.EnterCheckout("s-1");
    if (!entered) late = entered.error();
    ended_first = ended.load();
  });
  open_.store(false);
  ended.store(true);
  close.reset();
  checkout.join();
  EXPECT_TRUE(ended_first) << "the checkout got in while the shift was being closed";
  ASSERT_TRUE(late.has_value());
  EXPECT_TRUE(late->Is(ErrShiftClosed()));
  EXPECT_EQ(late->Message(), "La jornada está cerrada: abra una nueva para cobrar");
  EXPECT_EQ(gate_.InFlight(), 0);
}

TEST_F(ShiftGateTest, PastItsBoundTheCloseRefusesAndTheGateStaysOpen) {
  ShiftGate gate([](const std::string&) -> pos::Result<bool> { return true; }, 1ms);
  auto checkout = std::make_optional(gate.EnterCheckout("s-1").value());
  auto refused = gate.EnterClose();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "Hay un cobro en curso: espere a que termine para cerrar la jornada");
  // Another checkout is not kept out by the close that gave up.
  auto second = gate.EnterCheckout("s-1");
  ASSERT_TRUE(second);
  EXPECT_EQ(gate.InFlight(), 2);
  checkout.reset();
  { auto gone = std::move(*second); }
  EXPECT_TRUE(gate.EnterClose());
}

TEST_F(ShiftGateTest, AShiftThatCannotBeReadIsRefusedAndLeavesNothingHeld) {
  auto unreadable = gate_.EnterCheckout("unreadable");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().Message(), "leyendo la jornada: database is locked");
  open_.store(false);
  EXPECT_TRUE(gate_.EnterCheckout("s-1").error().Is(ErrShiftClosed()));
  EXPECT_EQ(gate_.InFlight(), 0);
  EXPECT_TRUE(gate_.EnterClose());
}

}  // namespace
}  // namespace pos::checkout
