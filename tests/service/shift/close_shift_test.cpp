/*
 * Checks how the service closes a shift: which sales and payments feed the stored figures, what a
 * declaration may hold, and what each failing step leaves behind. The fixture's fake repositories,
 * printer and notifier sit behind service_, so a test seeds rows or sets a fault, calls
 * CloseShift, then reads both the result and the fakes. Rebuild swaps the service's collaborators
 * (declaration repository, atomic store, gate), while the notifier and printer are attached
 * through setters before the close. Amounts are integers in hundredths of a peso, so 1000000 is
 * $10.000.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <optional>
#include <thread>

#include "base/log.h"
#include "domain/errors.h"
#include "service/shift/shift_fixture.h"

namespace pos::service::testing {
namespace {

// Every test starts with shift s-1 open and three sales, 101 to 103, adding up to 1200000 + 450000
// + 10000 = 1660000. Tests index shifts_->rows[0] directly, so s-1 has to stay the first row
// added.
class CloseShiftTest : public ShiftFixture {
 protected:
  // Opening cash 1000000; one sale paid 1500000 cash with 300000 change, one paid by debit,
  // one with a cash payment whose code is written "Cash" (not cash).
  void SetUp() override {
    AddOpenShift("s-1", 1000000);
    AddSale("s-1", "v1", 101, 1200000);
    AddPayment("v1", "cash", 1500000, 300000);
    AddSale("s-1", "v2", 102, 450000);
    AddPayment("v2", "debit", 450000, 0, "AUTH-77");
    AddSale("s-1", "v3", 103, 10000);
    // Method codes are matched exactly. This 10000 counts in total sales but not in expected cash,
    // which would otherwise come to 2210000 instead of 2200000.
    AddPayment("v3", "Cash", 10000);
    AddLine("v1", "p-1", "Cono doble", 2, 1200000);
  }
};

// Follows one close from the returned shift to the stored declarations and then to the report
// handed to the notifier, since all three must agree on the same figures.
TEST_F(CloseShiftTest, ComputesExpectedCashAndStoresDeclarationsPerMethod) {
  auto notifier = std::make_shared<FakeNotifier>();
  service_->SetNotifier(notifier);
  // Cash is declared 50000 short of the 1200000 taken, while debit matches exactly, so the report
  // has one row with a difference and one without.
  DeclaredAmounts declared{{"cash", money::Amount(1150000)}, {"debit", money::Amount(450000)}};
  Time before = Time::Now();
  auto closed = service_->CloseShift("s-1", money::Amount(2150000), "faltan monedas", declared);
  ASSERT_TRUE(closed) << closed.error().Message();

  EXPECT_EQ(closed->status, "closed");
  EXPECT_EQ(closed->expected_cash.Value(), 2200000);  // 1000000 + 1500000 - 300000
  // Total sales covers all three sales whatever their payment method, including the one paid under
  // the unmatched code.
  EXPECT_EQ(closed->total_sales.Value(), 1660000);
  EXPECT_EQ(closed->total_transactions, 3);
  EXPECT_EQ(closed->closing_cash.Value(), 2150000);
  EXPECT_EQ(closed->notes, "faltan monedas");
  ASSERT_TRUE(closed->closed_at.has_value());
  // The service stamps the closing time itself, so the test can only bound it from below.
  EXPECT_GE(*closed->closed_at, before);
  EXPECT_EQ(shifts_->rows[0].status, "closed");

  ASSERT_EQ(declarations_->rows.size(), 2u);
  for (const auto& d : declarations_->rows) {
    SCOPED_TRACE(d.method);
    EXPECT_EQ(d.shift_id, "s-1");
    // The declaration row carries just what the cashier declared. The actual amount stays 0 in
    // storage, and the report works out the takings from the payments instead.
    EXPECT_EQ(d.actual_amount.Value(), 0);
    // Both timestamps equal the shift's closing time rather than a second clock reading, which
    // ties the declarations to their close.
    EXPECT_EQ(d.created_at, *closed->closed_at);
    EXPECT_EQ(d.updated_at, *closed->closed_at);
    EXPECT_EQ(d.declared_amount.Value(), d.method == "cash" ? 1150000 : 450000);
  }

  // The closing report shows declared against taken per method and the cash difference.
  ASSERT_EQ(notifier->closed.size(), 1u);
  ASSERT_TRUE(notifier->closed[0]);
  const ShiftReportData& report = *notifier->closed[0];
  EXPECT_EQ(report.ReportTitle, "Cierre de Jornada");
  // Counted drawer minus expected cash: 2150000 - 2200000 = -50000. This comparison includes the
  // opening cash, unlike the cash row below, which sets declared takings against actual takings
  // and only happens to give the same number here.
  EXPECT_EQ(report.CashDifference.Value(), -50000);
  struct Want {
    std::string method;
    int64_t actual, declared, difference;
  };
  // Actual cash is net of change, 1500000 - 300000 = 1200000, and leaves out the "Cash" payment.
  // Credit was neither used nor declared, yet it still has a row of zeros.
  const std::vector<Want> want = {
      {"cash", 1200000, 1150000, -50000},
      {"debit", 450000, 450000, 0},
      {"credit", 0, 0, 0},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.method);
    auto it = std::find_if(report.PaymentSummaries.begin(), report.PaymentSummaries.end(),
                           [&](const ShiftPaymentSummary& s) { return s.Method == w.method; });
    // ASSERT rather than EXPECT, because the lines below dereference the iterator.
    ASSERT_NE(it, report.PaymentSummaries.end());
    EXPECT_EQ(it->Actual.Value(), w.actual);
    EXPECT_EQ(it->Declared.Value(), w.declared);
    EXPECT_EQ(it->Difference.Value(), w.difference);
  }
}

// Lists show an open shift's figures as they stand, the very ones its closing then stores; a
// closed shift keeps what its closing stored.
TEST_F(CloseShiftTest, ListsShowAnOpenShiftAsItsClosingStoresIt) {
  // A copy of the open row with closed status and made-up figures. 123, 9 and 456 match nothing
  // the sales could produce, so any recount of a closed shift would show.
  domain::Shift earlier = shifts_->rows[0];
  earlier.id = "s-0";
  earlier.status = "closed";
  earlier.total_sales = money::Amount(123);
  earlier.total_transactions = 9;
  earlier.expected_cash = money::Amount(456);
  std::vector<domain::Shift> listed = {shifts_->rows[0], earlier};
  // Updates the vector in place: the open entry gets counted figures and the closed one is left as
  // it was.
  service_->ShowOpenFigures(listed);
  EXPECT_EQ(listed[0].total_sales.Value(), 1660000);
  EXPECT_EQ(listed[0].total_transactions, 3);
  EXPECT_EQ(listed[0].expected_cash.Value(), 2200000);
  EXPECT_EQ(listed[1].total_sales.Value(), 123);
  EXPECT_EQ(listed[1].total_transactions, 9);
  EXPECT_EQ(listed[1].expected_cash.Value(), 456);
  // Counting writes nothing.
  EXPECT_EQ(shifts_->rows[0].expected_cash.Value(), 0);
  // The report of a shift that is still open has to reach the same expected cash as the list, so
  // the two screens cannot disagree before the close.
  auto report = service_->BuildShiftReport("s-1");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->ExpectedCash.Value(), 2200000);

  auto closed = service_->CloseShift("s-1", money::Amount(2200000), "", {});
  ASSERT_TRUE(closed) << closed.error().Message();
  // Compared with the listed values instead of literals: what matters is that listing and closing
  // count alike.
  EXPECT_EQ(closed->total_sales, listed[0].total_sales);
  EXPECT_EQ(closed->total_transactions, listed[0].total_transactions);
  EXPECT_EQ(closed->expected_cash, listed[0].expected_cash);

  // An open shift whose sales cannot be read keeps the stored figures.
  AddOpenShift("s-2", 70000);
  // The fault is set only around this call and cleared right after it. ShowOpenFigures returns
  // nothing to check here, so a failed read shows only as figures that did not change.
  sales_->FailWith(Error("disco lleno"));
  std::vector<domain::Shift> unreadable = {shifts_->rows.back()};
  service_->ShowOpenFigures(unreadable);
  sales_->FailWith(std::nullopt);
  EXPECT_EQ(unreadable[0].expected_cash.Value(), 0);
  EXPECT_EQ(unreadable[0].total_transactions, 0);
}

// Closing with 0 counted while 2200000 is expected still succeeds: a cash difference is reported,
// it does not block the close. With no declarations the repository is not called at all, not even
// with an empty list.
TEST_F(CloseShiftTest, EmptyDeclarationsStoreNothing) {
  auto closed = service_->CloseShift("s-1", money::Amount(0), "", {});
  ASSERT_TRUE(closed) << closed.error().Message();
  EXPECT_TRUE(declarations_->rows.empty());
  EXPECT_EQ(declarations_->upsert_calls, 0);
}

TEST_F(CloseShiftTest, WithoutDeclarationRepositoryTheDeclarationsAreDropped) {
  // The fixture keeps its declarations_ fake even though the service no longer has it, which is
  // why the test can still check that nothing reached it.
  Rebuild(/*with_declarations=*/false);
  auto closed = service_->CloseShift("s-1", money::Amount(0), "", {{"cash", money::Amount(5)}});
  ASSERT_TRUE(closed) << closed.error().Message();
  EXPECT_TRUE(declarations_->rows.empty());
}

TEST_F(CloseShiftTest, ClosedShiftCannotBeClosedAgain) {
  ASSERT_TRUE(service_->CloseShift("s-1", money::Amount(1), "first", {}));
  // Taken by value before the second attempt, so it still holds the first close's figures for the
  // comparison below.
  domain::Shift stored = shifts_->rows[0];
  auto again = service_->CloseShift("s-1", money::Amount(2), "second", {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "la jornada ya no está abierta");
  EXPECT_EQ(shifts_->rows[0].notes, "first");
  EXPECT_EQ(shifts_->rows[0].closing_cash, stored.closing_cash);
  // Still one call: the refused attempt does not reach the repository, so the first close's notes
  // and counted cash cannot be overwritten.
  EXPECT_EQ(shifts_->close_calls, 1);
}

// The close and the till's checkouts never overlap: a sale stored while the close waited is
// counted; a checkout still running past the close's bound refuses the close, the shift open.
TEST_F(CloseShiftTest, TheCloseWaitsForTheCheckoutInFlightAndCountsItsSale) {
  // The callback answers true for whatever shift it is asked about, and the 30 second bound is far
  // longer than the test needs, so the close waits instead of giving up.
  auto gate = std::make_shared<checkout::ShiftGate>(
      [](const std::string&) -> pos::Result<bool> { return true; }, std::chrono::seconds(30));
  Rebuild(true, false, gate);
  // Held in an optional so that reset() can end the checkout at a chosen moment, before the end of
  // the scope.
  auto checkout = std::make_optional(gate->EnterCheckout("s-1").value());
  // Starts out as a failure, so the assertion after the join passes only if the thread really
  // stored a successful close.
  pos::Result<domain::Shift> closed = Fail("not run");
  // The thread writes closed by reference, and the test reads it only after join(), so the two
  // never touch it at once. Should the thread start late, the sale is already stored and the
  // expected figures are the same.
  std::thread close([&] { closed = service_->CloseShift("s-1", money::Amount(0), "", {}); });
  // Stored while the close waits: released only after the sale is in.
  AddSale("s-1", "v4", 104, 5000);
  AddPayment("v4", "debit", 5000, 0, "AUTH-78");
  // Ends the checkout and lets the close proceed. This has to come after both the sale and its
  // payment are in, or the close could count a state without them.
  checkout.reset();
  close.join();
  ASSERT_TRUE(closed) << closed.error().Message();
  EXPECT_EQ(closed->total_transactions, 4);
  // 1660000 from the fixture plus the 5000 stored during the wait.
  EXPECT_EQ(closed->total_sales.Value(), 1665000);
}

TEST_F(CloseShiftTest, ACheckoutPastTheBoundRefusesTheCloseAndLeavesTheShiftOpen) {
  // With a bound of one millisecond the close gives up almost at once on a checkout that is still
  // held, which keeps the test short.
  auto gate = std::make_shared<checkout::ShiftGate>(
      [](const std::string&) -> pos::Result<bool> { return true; }, std::chrono::milliseconds(1));
  Rebuild(true, false, gate);
  auto notifier = std::make_shared<FakeNotifier>();
  service_->SetNotifier(notifier);
  {
    // Held by this same thread until the block ends, so the close inside the block cannot get past
    // the gate however it is scheduled.
    auto checkout = gate->EnterCheckout("s-1");
    ASSERT_TRUE(checkout);
    auto r = service_->CloseShift("s-1", money::Amount(0), "", {{"cash", money::Amount(1)}});
    ASSERT_FALSE(r);
    // The cashier sees this text, so it says what to wait for. No declaration is stored and no
    // notice goes out, as if the close had not been tried.
    EXPECT_EQ(r.error().Message(),
              "Hay un cobro en curso: espere a que termine para cerrar la jornada");
    EXPECT_EQ(shifts_->rows[0].status, "open");
    EXPECT_TRUE(declarations_->rows.empty());
    EXPECT_TRUE(notifier->closed.empty());
  }
  // The block has ended and released the checkout, so the same close now succeeds. A refusal
  // leaves nothing behind that would hinder the retry.
  auto r = service_->CloseShift("s-1", money::Amount(0), "", {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->total_transactions, 3);
}

// Each case breaks one step before the shift is marked closed and expects the same outcome: an
// error naming the step, the shift open, no declarations and no notice.
TEST_F(CloseShiftTest, FailuresLeaveTheShiftOpen) {
  struct Case {
    const char* name;
    std::string shift_id;
    // Null when the case needs no fault.
    std::function<void(CloseShiftTest&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown shift", "nope", nullptr, "no existe la jornada nope"},
      {"sales unreadable", "s-1", [](CloseShiftTest& f) { f.sales_->FailWith(Error("locked")); },
       "getting shift sales: locked"},
      // An unreadable payment would make the expected cash silently wrong.
      {"payment unreadable", "s-1",
       [](CloseShiftTest& f) { f.payments_->unreadable_sales.insert("v2"); },
       "getting payments: database disk image is malformed"},
      {"update fails", "s-1", [](CloseShiftTest& f) { f.shifts_->fail_close = Error("disk full"); },
       "closing shift: disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the faults of the previous one are cleared first. Otherwise
    // a later case could fail for an earlier reason and report the wrong message.
    sales_->FailWith(std::nullopt);
    payments_->unreadable_sales.clear();
    shifts_->fail_close.reset();
    // Calling an empty std::function throws, hence the test for null.
    if (c.arrange) c.arrange(*this);
    auto notifier = std::make_shared<FakeNotifier>();
    // A new notifier per case, so an empty list speaks for this case alone.
    service_->SetNotifier(notifier);
    auto r = service_->CloseShift(c.shift_id, money::Amount(0), "", {{"cash", money::Amount(1)}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
    // rows[0] is s-1 even in the unknown-shift case, which therefore also shows that a wrong id
    // does not touch another shift.
    EXPECT_EQ(shifts_->rows[0].status, "open");
    EXPECT_TRUE(declarations_->rows.empty());
    EXPECT_TRUE(notifier->closed.empty());
  }
}

// The close takes no declared figure below what its form lets through: 0, or the method's own
// takings in whole pesos when an old or restored sale leaves them below 0 (here a transfer of
// $1.000 with $3.800,50 given back: -$2.800,50, filled in as -2800).
TEST_F(CloseShiftTest, ADeclarationBelowTheFormsFloorIsRefusedInTheFormsWords) {
  AddSale("s-1", "v4", 104, 100000);
  // Leaves the transfer takings at 100000 - 380050 = -280050, or -$2.800,50. The floor in whole
  // pesos is -2800: -2801 is refused and -2800 is accepted.
  AddPayment("v4", "transfer", 100000, 380050);
  struct Case {
    DeclaredAmounts declared;
    std::string refusal;  // empty: it closes
  } cases[] = {
      {{{"transfer", money::Amount::FromPesos(-2801)}}, "El monto no puede ser menor que -$2.800"},
      {{{"cash", money::Amount::FromPesos(-1)}}, "El monto no puede ser negativo"},
      {{{"credit", money::Amount::FromPesos(-1)}}, "El monto no puede ser negativo"},
      {{{"cash", money::Amount(0)}, {"transfer", money::Amount::FromPesos(-2800)}}, ""},
  };
  // The order of the cases matters. The refused ones leave s-1 open for the next, and the accepted
  // one comes last because it closes the shift.
  for (const auto& c : cases) {
    auto r = service_->CloseShift("s-1", money::Amount(0), "", c.declared);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(r) << c.refusal;
      EXPECT_EQ(r.error().Message(), c.refusal);
      EXPECT_EQ(shifts_->rows[0].status, "open");
      EXPECT_TRUE(declarations_->rows.empty());
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    // Both entries are stored, including the cash one declared as 0: a declared zero is kept,
    // unlike a method that was not declared.
    EXPECT_EQ(declarations_->rows.size(), 2u);
  }
}

// Checks the floor on its own, without a shift. The fraction is cut toward zero, so -280050 gives
// -2800 and not -2801, and -99, less than one peso, gives 0. Positive takings do not raise the
// floor above 0.
TEST(DeclaredFloor, IsTheLowerOfZeroAndTheFilledInFigure) {
  EXPECT_EQ(DeclaredFloorPesos(money::Amount(-280050)), -2800);
  EXPECT_EQ(DeclaredFloorPesos(money::Amount(-99)), 0);
  EXPECT_EQ(DeclaredFloorPesos(money::Amount(500000)), 0);
  // The message takes whole pesos, not hundredths, and groups the thousands with dots. A floor of
  // 0 has its own wording without a figure.
  EXPECT_EQ(DeclaredBelowFloorMessage(-1234567), "El monto no puede ser menor que -$1.234.567");
  EXPECT_EQ(DeclaredBelowFloorMessage(0), "El monto no puede ser negativo");
}

TEST_F(CloseShiftTest, UnknownShiftKeepsTheNoRowCause) {
  auto r = service_->CloseShift("nope", money::Amount(0), "", {});
  ASSERT_FALSE(r);
  // The message shown to the user is rewritten, but the underlying cause must remain reachable
  // through Is(), so callers can tell a missing shift from a failed read.
  EXPECT_TRUE(r.error().Is(domain::ErrNoRows()));
}

// Printing and notices come after the declarations are saved, so a failure there suppresses both.
// The message prefix names the declarations, which distinguishes this from a failure to close the
// shift itself.
TEST_F(CloseShiftTest, DeclarationFailureStopsPrintingAndNotices) {
  declarations_->fail_upsert = Error("CHECK constraint failed");
  auto printer = std::make_shared<FakePrinter>();
  auto notifier = std::make_shared<FakeNotifier>();
  service_->SetPrinter(printer);
  service_->SetNotifier(notifier);
  auto r = service_->CloseShift("s-1", money::Amount(0), "", {{"cash", money::Amount(1)}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "saving shift payment declarations: CHECK constraint failed");
  EXPECT_TRUE(printer->printed.empty());
  EXPECT_TRUE(notifier->closed.empty());
}

TEST_F(CloseShiftTest, AtomicStoreWritesClosingAndDeclarationsTogether) {
  // With a close store the service hands over the closed shift and its declarations in one call,
  // in place of the two separate repository writes. The figures are computed the same way, so
  // expected cash is still 2200000.
  Rebuild(/*with_declarations=*/true, /*with_close_store=*/true);
  auto closed = service_->CloseShift("s-1", money::Amount(7), "n",
                                     {{"cash", money::Amount(7)}, {"credit", money::Amount(3)}});
  ASSERT_TRUE(closed) << closed.error().Message();
  ASSERT_EQ(close_store_->closed.size(), 1u);
  EXPECT_EQ(close_store_->closed[0].id, "s-1");
  EXPECT_EQ(close_store_->closed[0].status, "closed");
  EXPECT_EQ(close_store_->closed[0].expected_cash.Value(), 2200000);
  ASSERT_EQ(close_store_->declarations.size(), 2u);
  EXPECT_EQ(close_store_->declarations[0].shift_id, "s-1");
  // Nothing went around the transaction.
  EXPECT_EQ(shifts_->close_calls, 0);
  EXPECT_EQ(declarations_->upsert_calls, 0);
}

// One failure covers the shift and the declarations together, reported under the same "closing
// shift" prefix as a failed update without the store. Nothing is printed for a close that was not
// stored.
TEST_F(CloseShiftTest, AtomicStoreFailureFailsTheClosing) {
  Rebuild(true, true);
  close_store_->fail = Error("database is locked");
  auto printer = std::make_shared<FakePrinter>();
  service_->SetPrinter(printer);
  auto r = service_->CloseShift("s-1", money::Amount(7), "", {{"cash", money::Amount(7)}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "closing shift: database is locked");
  EXPECT_TRUE(printer->printed.empty());
}

// The printed document has its own title, "Cierre Diario Z", while the notifier's report of the
// same close is titled "Cierre de Jornada".
TEST_F(CloseShiftTest, PrintsTheZReport) {
  auto printer = std::make_shared<FakePrinter>();
  service_->SetPrinter(printer);
  ASSERT_TRUE(service_->CloseShift("s-1", money::Amount(2200000), "ok", {}));
  ASSERT_EQ(printer->printed.size(), 1u);
  const ShiftReportPrintData& p = printer->printed[0];
  EXPECT_EQ(p.Title, "Cierre Diario Z");
  EXPECT_EQ(p.Company.name, "Heladería Sur");
  EXPECT_EQ(p.Terminal.name, "Caja 1");
  EXPECT_EQ(p.CashierName, "Ana");
  EXPECT_EQ(p.TicketCount, 3);
  EXPECT_EQ(p.FirstFolio, 101);
  EXPECT_EQ(p.LastFolio, 103);
  EXPECT_EQ(p.TotalSales.Value(), 1660000);
  // 1660000 / 3 = 553333.33, with the fraction dropped.
  EXPECT_EQ(p.TicketAvg.Value(), 553333);
  EXPECT_EQ(p.ExpectedCash.Value(), 2200000);
  EXPECT_EQ(p.Difference.Value(), 0);
  // Only the debit payment carries a reference; the two payments without one add no blank entries.
  EXPECT_EQ(p.References, std::vector<std::string>{"AUTH-77"});
  ASSERT_EQ(p.TopProducts.size(), 1u);
  EXPECT_EQ(p.TopProducts[0].ProductName, "Cono doble");
  EXPECT_EQ(p.Notes, "ok");
  // One line per catalogue method, in catalogue order, whether or not it was used. The first label
  // is compared with the catalogue so that renaming a method does not break the test.
  ASSERT_EQ(p.Payments.size(), domain::PaymentMethods().size());
  EXPECT_EQ(p.Payments[0].Label, domain::PaymentMethods()[0].label);
}

TEST_F(CloseShiftTest, PrinterFailureIsLoggedAndTheClosingStands) {
  auto printer = std::make_shared<FakePrinter>();
  printer->fail = Error("paper jam");
  service_->SetPrinter(printer);
  // Has to be in place before the close, since the failure is visible only in the log: the result
  // is a success and the shift is already closed when the printer fails.
  log::Capture logs;
  auto r = service_->CloseShift("s-1", money::Amount(0), "", {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(logs.Contains("[shift] no se pudo imprimir el cierre Z shift=s-1: paper jam"))
      << logs.Text();
  EXPECT_EQ(shifts_->rows[0].status, "closed");
}

TEST_F(CloseShiftTest, ReportFailureMeansNoPrintAndAnEmptyNotice) {
  // Sale lines are needed for the report but not for the closing figures, so this fault breaks the
  // report and leaves the close intact.
  items_->FailWith(Error("no such table: sale_items"));
  auto printer = std::make_shared<FakePrinter>();
  auto notifier = std::make_shared<FakeNotifier>();
  service_->SetPrinter(printer);
  service_->SetNotifier(notifier);
  auto r = service_->CloseShift("s-1", money::Amount(0), "", {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(printer->printed.empty());
  ASSERT_EQ(notifier->closed.size(), 1u);
  // The notifier is still called once, with a null report. An implementation must check the
  // pointer before reading from it.
  EXPECT_EQ(notifier->closed[0], nullptr);
}

// Rows written before the sale ceilings (or by hand) may hold any figure: the shift must still
// close, with sums that stop at the edge of the range instead of wrapping or failing for good.
TEST_F(CloseShiftTest, OverflowingStoredTotalsSaturateAndTheShiftStillCloses) {
  // The value is 2^62, so two of them make 2^63, one more than INT64_MAX.
  constexpr int64_t kHuge = INT64_MAX / 2 + 1;  // two of them leave the range
  for (const char* id : {"huge-1", "huge-2"}) {
    // id[5] is the digit after the dash, which gives huge-1 number 104 and huge-2 number 105,
    // following the fixture's 101 to 103.
    AddSale("s-1", id, id[5] == '1' ? 104 : 105, kHuge);
    AddPayment(id, "cash", kHuge);
    AddLine(id, "p1", "Helado", 100000000000000, kHuge);
  }
  auto r = service_->CloseShift("s-1", money::Amount(0), "", {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(shifts_->rows[0].status, "closed");
  EXPECT_EQ(r->total_sales, money::Amount(INT64_MAX));
  EXPECT_EQ(r->expected_cash, money::Amount(INT64_MAX));

  auto report = service_->BuildShiftReport("s-1");
  ASSERT_TRUE(report) << report.error().Message();
  EXPECT_EQ(report->TotalSales, money::Amount(INT64_MAX));
  // 0 - INT64_MAX is INT64_MIN + 1, which still fits, so the difference is exact with respect to
  // the capped expected cash.
  EXPECT_EQ(report->CashDifference, money::Amount(INT64_MIN + 1));  // 0 counted of the maximum
  ASSERT_FALSE(report->TopProducts.empty());
  // The quantities add up to 2 * 10^14, well within range, so this sum is exact while the total
  // beside it is capped.
  EXPECT_EQ(report->TopProducts[0].Quantity, 200000000000000);
  EXPECT_EQ(report->TopProducts[0].Total, money::Amount(INT64_MAX));
}

}  // namespace
}  // namespace pos::service::testing
