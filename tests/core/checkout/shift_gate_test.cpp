// The till's checkouts and the close of its shift never overlap: the close waits for a checkout
// in flight (or refuses past its bound, leaving the gate open), a checkout arriving during a
// close waits for it and then finds its shift closed, and a second close answers within its
// own bound. Each test lets go only once the other thread is seen blocked in the gate, so that
// a gate without its waits fails them rather than passing by luck.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "core/checkout/shift_gate.h"

namespace pos::checkout {
namespace {

using namespace std::chrono_literals;

// Waits until `blocked` holds (the other thread is in its wait), failing after 10 s.
bool Until(const std::function<bool()>& blocked) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!blocked()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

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
  std::atomic<bool> closed{false};
  bool released_when_closed = false;
  std::thread close([&] {
    auto held = gate_.EnterClose();
    ASSERT_TRUE(held) << held.error().Message();
    released_when_closed = released.load();
    closed.store(true);
  });
  // The close is in: it keeps checkouts out and waits for this one.
  const bool in = Until([&] { return gate_.Closing() || closed.load(); });
  std::this_thread::sleep_for(20ms);  // room for a close that does not wait to get through
  const bool closed_early = closed.load();
  released.store(true);
  checkout.reset();
  close.join();
  EXPECT_TRUE(in);
  EXPECT_FALSE(closed_early) << "the close got in while the sale was in flight";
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
  const bool blocked = Until([&] { return gate_.CheckoutsWaiting() == 1; });
  open_.store(false);
  ended.store(true);
  close.reset();
  checkout.join();
  EXPECT_TRUE(blocked) << "the checkout did not wait for the close";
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

// A double tap while a card is read: the second close answers within its own bound from its
// tap, not after the first close's wait and then its own.
TEST_F(ShiftGateTest, ASecondCloseAnswersWithinItsOwnBound) {
  constexpr auto kBound = 2s;
  ShiftGate gate([](const std::string&) -> pos::Result<bool> { return true; }, kBound);
  auto checkout = std::make_optional(gate.EnterCheckout("s-1").value());
  std::optional<pos::Result<ShiftGate::Hold>> first;
  std::thread first_close([&] { first.emplace(gate.EnterClose()); });
  const bool in = Until([&] { return gate.Closing(); });
  std::this_thread::sleep_for(500ms);  // the second tap comes a while after the first

  const auto tapped = std::chrono::steady_clock::now();
  auto second = gate.EnterClose();
  const auto waited = std::chrono::steady_clock::now() - tapped;
  first_close.join();
  first.reset();  // a close that got in lets go before the checkout ends
  ASSERT_TRUE(in) << "the first close did not wait for the checkout";
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(),
            "Hay un cobro en curso: espere a que termine para cerrar la jornada");
  // Its own bound is 2 s; after the first's and then its own it would be 3.5 s.
  EXPECT_LT(waited, kBound + 1s);
  EXPECT_EQ(gate.ClosesWaiting(), 0);
  checkout.reset();
  EXPECT_TRUE(gate.EnterClose());
}

TEST_F(ShiftGateTest, ASecondCloseBehindAFirstThatHoldsIsToldSo) {
  ShiftGate gate([](const std::string&) -> pos::Result<bool> { return true; }, 50ms);
  auto first = gate.EnterClose();
  ASSERT_TRUE(first);
  auto second = gate.EnterClose();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "Ya se está cerrando la jornada: espere a que termine");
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
