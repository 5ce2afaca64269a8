/*
 * Covers opening a shift and looking up the current one. An opening passes through the cashier
 * check and the search for a shift already open on the terminal, then the insert, and finally the
 * notice; the tests stop it at each of these and check that nothing later happened. The rule under
 * test is one open shift per terminal, also when several threads open at once.
 */
#include <gtest/gtest.h>

#include <functional>

#include <atomic>
#include <thread>
#include <vector>

#include "domain/errors.h"
#include "service/shift/shift_fixture.h"

namespace pos::service::testing {
namespace {

using OpenShiftTest = ShiftFixture;

TEST_F(OpenShiftTest, StoresAnOpenShiftAndNotifies) {
  auto notifier = std::make_shared<FakeNotifier>();
  service_->SetNotifier(notifier);
  // Two clock readings around the call bracket opened_at, which the service sets itself.
  Time before = Time::Now();
  auto shift = service_->OpenShift("c-1", money::Amount(5000000));
  Time after = Time::Now();
  ASSERT_TRUE(shift) << shift.error().Message();

  EXPECT_EQ(shift->status, "open");
  EXPECT_EQ(shift->terminal_id, kTerminal);
  EXPECT_EQ(shift->cashier_id, "c-1");
  EXPECT_EQ(shift->opening_cash.Value(), 5000000);
  EXPECT_GE(shift->opened_at, before);
  EXPECT_LE(shift->opened_at, after);
  EXPECT_FALSE(shift->closed_at.has_value());
  EXPECT_EQ(shift->id.size(), 36u);
  ASSERT_EQ(shifts_->rows.size(), 1u);
  EXPECT_EQ(shifts_->rows[0].id, shift->id);

  ASSERT_EQ(notifier->opened.size(), 1u);
  EXPECT_EQ(notifier->opened[0].ShiftID, shift->id);
  // The notice carries the cashier's name, although the call passed only the id.
  EXPECT_EQ(notifier->opened[0].CashierName, "Ana");
  EXPECT_EQ(notifier->opened[0].OpeningCash.Value(), 5000000);
}

TEST_F(OpenShiftTest, SecondOpeningOnTheTerminalNamesTheOpenShift) {
  auto first = service_->OpenShift("c-1", money::Amount(5000000));
  ASSERT_TRUE(first);
  // A different, active cashier, so the refusal can only come from the terminal being taken: the
  // limit applies to the terminal, not to the person.
  AddCashier("c-2", "Berta", true);
  auto second = service_->OpenShift("c-2", money::Amount(100));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "ya hay una jornada abierta (ID: " + first->id + ")");
  EXPECT_EQ(shifts_->rows.size(), 1u);
}

TEST_F(OpenShiftTest, RefusedOpenings) {
  // This cashier exists but is inactive, which must give a different message from an unknown id.
  AddCashier("c-off", "Inactiva", false);
  struct Case {
    const char* name;
    std::string cashier;
    // Null when the case needs no fault.
    std::function<void(ShiftFixture&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty cashier", "", nullptr, "seleccione el cajero que abre la jornada"},
      {"unknown cashier", "nobody", nullptr, "no existe el cajero nobody"},
      {"inactive cashier", "c-off", nullptr,
       "El cajero \"Inactiva\" está desactivado: no puede abrir una jornada"},
      {"cashier read fails", "c-1",
       [](ShiftFixture& f) { f.cashiers_->FailWith(Error("database is locked")); },
       "getting cashier: database is locked"},
      // Only "no row" means the terminal is free.
      {"open-shift look-up fails", "c-1",
       [](ShiftFixture& f) { f.shifts_->fail_get_open = Error("disk I/O error"); },
       "getting open shift: disk I/O error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults persist on the shared fakes, so both are cleared before each case sets its own.
    cashiers_->FailWith(std::nullopt);
    shifts_->fail_get_open.reset();
    if (c.arrange) c.arrange(*this);
    auto r = service_->OpenShift(c.cashier, money::Amount(1000));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
    // No case inserts a row, so the table stays empty from one case to the next and none is
    // refused because of an earlier opening.
    EXPECT_TRUE(shifts_->rows.empty());
  }
}

TEST_F(OpenShiftTest, UnknownCashierKeepsTheNoRowCause) {
  auto r = service_->OpenShift("nobody", money::Amount(0));
  ASSERT_FALSE(r);
  // The wording is the service's own, but the no-row cause stays inside the error for callers that
  // test for it.
  EXPECT_TRUE(r.error().Is(domain::ErrNoRows()));
}

TEST_F(OpenShiftTest, InsertFailureIsReported) {
  // GetOpen must still answer "no row": only the insert fails.
  struct FailingCreate : FakeShiftRepository {
    Status Create(const domain::Shift&) override { return Fail("UNIQUE constraint failed"); }
  };
  // The replacement has to be in place before Rebuild, which passes the fixture's repositories to
  // the service. The notifier is attached afterwards, to the rebuilt service.
  shifts_ = std::make_shared<FailingCreate>();
  Rebuild();
  auto notifier = std::make_shared<FakeNotifier>();
  service_->SetNotifier(notifier);
  auto r = service_->OpenShift("c-1", money::Amount(0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "creating shift: UNIQUE constraint failed");
  // The notice follows a successful insert, so a shift that was not stored is not announced.
  EXPECT_TRUE(notifier->opened.empty());
}

// Looking for an open shift and inserting one are two steps. Unless they are held together,
// several threads could each find the terminal free and all insert.
TEST_F(OpenShiftTest, ConcurrentOpeningsLeaveOneOpenShift) {
  shifts_->slow_get_open = true;
  // Added before any thread starts, so the table is not modified while the threads read it. Each
  // thread has its own valid cashier, leaving the terminal as the only reason to refuse.
  for (int i = 0; i < 8; ++i) AddCashier("k-" + std::to_string(i), "K", true);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them, since they are joined below.
    threads.emplace_back([&, i] {
      if (service_->OpenShift("k-" + std::to_string(i), money::Amount(0))) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  // Counting successes is not enough: a second row stored behind a reported failure would show up
  // only here.
  EXPECT_EQ(shifts_->OpenCount(kTerminal), 1u);
}

// Three outcomes must stay distinct: success with an empty optional when no shift is open, success
// with the shift, and an error when the look-up fails. Treating the last as "none open" would hide
// a read problem.
TEST_F(OpenShiftTest, CurrentShift) {
  auto none = service_->GetCurrentShift();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  AddOpenShift("s-1", 0);
  auto found = service_->GetCurrentShift();
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->id, "s-1");

  shifts_->fail_get_open = Error("disk I/O error");
  auto failed = service_->GetCurrentShift();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "disk I/O error");
}

TEST_F(OpenShiftTest, ShiftOfAnotherTerminalDoesNotBlockThisOne) {
  AddOpenShift("s-other", 0);
  // Moves the seeded shift to another terminal; left on this one, it would block the opening
  // below.
  shifts_->rows[0].terminal_id = "T-02";
  auto r = service_->OpenShift("c-1", money::Amount(0));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->terminal_id, kTerminal);
}

}  // namespace
}  // namespace pos::service::testing
