// Shifts and their cash declarations against a real transaction database.
#include <string>
#include <vector>

#include "domain/errors.h"
#include "repository/sqlite/shift_declaration_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "repository/sqlite/tx_fixture.h"

namespace pos::sqlite::txtest {
namespace {

using ShiftRepoTest = TxRepoTest;

domain::ShiftPaymentDeclaration Declaration(const std::string& id, const std::string& method,
                                            int64_t declared, const Time& at) {
  // Declared and actual amounts are kept different so that a repository mixing up the two columns
  // shows in the JSON comparison. The half is an integer division: 300 gives 150, and 1 gives 0.
  domain::ShiftPaymentDeclaration d;
  d.id = id;
  // The shift id given to UpsertBatch decides where the row goes. No test creates a shift with
  // this id, and the rows are expected back under the id of the batch.
  d.shift_id = "ignored";
  d.method = method;
  d.declared_amount = money::Amount(declared);
  d.actual_amount = money::Amount(declared / 2);
  d.created_at = at;
  d.updated_at = at;
  return d;
}

TEST_F(ShiftRepoTest, CreatedShiftReadsBackWithoutClosingOrSyncTime) {
  ShiftRepository repo(tx_db_);
  domain::Shift s = MakeShift("s1", "term-1", At(0));
  s.expected_cash = money::Amount(5);  // written as given
  s.closed_at = At(50);                // never written by Create
  s.synced_at = At(60);
  ASSERT_TRUE(repo.Create(s));

  auto got = repo.GetByID("s1");
  ASSERT_TRUE(got) << got.error().Message();
  domain::Shift want = s;
  // Create drops both times even when they are set, so the expected shift is the stored one
  // without them. The JSON comparison then covers the remaining fields, expected_cash of 5 among
  // them.
  want.closed_at.reset();
  want.synced_at.reset();
  EXPECT_EQ(JSONOf(*got), JSONOf(want));

  auto missing = repo.GetByID("nope");
  ASSERT_FALSE(missing);
  // A missing shift is an error of its own kind, not an empty value, so callers have to tell
  // ErrNoRows from a failed read.
  EXPECT_TRUE(missing.error().Is(domain::ErrNoRows()));
}

TEST_F(ShiftRepoTest, GetOpenGivesTheNewestOpenShiftOfTheTerminal) {
  struct Stored {
    std::string id, terminal;
    int64_t opened;
    bool closed;
  };
  struct Case {
    std::string name;
    std::vector<Stored> shifts;
    std::string terminal;
    std::string want;  // empty: no open shift
  };
  // The opening times of the first case run 10, 20, 5, so the wanted shift is neither the first
  // nor the last one stored and insertion order cannot give the right answer. In the third case
  // the shift opened at 20 is closed, which leaves the one opened at 10.
  const std::vector<Case> cases = {
      {"two open",
       {{"a", "t1", 10, false}, {"b", "t1", 20, false}, {"c", "t1", 5, false}},
       "t1",
       "b"},
      {"only closed", {{"a", "t1", 10, true}, {"b", "t1", 20, true}}, "t1", ""},
      {"newer one closed", {{"a", "t1", 10, false}, {"b", "t1", 20, true}}, "t1", "a"},
      {"other terminals unseen", {{"a", "t2", 10, false}, {"b", "t3", 20, false}}, "t1", ""},
  };
  // One repository serves all the cases, so an answer held from one case must give way in the
  // next: after "two open" it has found "b" for t1, and "only closed" must still find nothing.
  ShiftRepository repo(tx_db_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec(tx_db_, "DELETE FROM shifts");
    for (const auto& s : c.shifts) {
      domain::Shift shift = MakeShift(s.id, s.terminal, At(s.opened));
      ASSERT_TRUE(repo.Create(shift));
      if (s.closed) {
        ASSERT_TRUE(repo.Close(shift));
      }
    }
    auto got = repo.GetOpen(c.terminal);
    if (c.want.empty()) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(domain::ErrNoRows()));
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->id, c.want);
    }
  }
}

// The open shift is held between reads; any write on the pool, made through another
// repository of the same file or straight SQL, must make the next read see it.
TEST_F(ShiftRepoTest, HeldOpenShiftFollowsEveryWriteOnThePool) {
  ShiftRepository held(tx_db_);
  ShiftRepository other(tx_db_);  // as another screen's or service's repository
  // Asking before any shift exists also checks that a "no open shift" answer does not hide the one
  // created next.
  auto none = held.GetOpen("term-1");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(domain::ErrNoRows()));

  domain::Shift s = MakeShift("s1", "term-1", At(0));
  ASSERT_TRUE(other.Create(s));
  auto opened = held.GetOpen("term-1");
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(opened->id, "s1");
  EXPECT_FALSE(held.GetOpen("term-2"));  // the held answer is for its own terminal only

  // Straight SQL passes by every repository method, so the held answer has to follow the pool's
  // writes and not just calls to Create or Close.
  Exec(tx_db_, "UPDATE shifts SET opening_cash = 777 WHERE id = 's1'");
  auto changed = held.GetOpen("term-1");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->opening_cash, money::Amount(777));

  Exec(tx_db_, "DELETE FROM shifts");  // a wipe
  auto wiped = held.GetOpen("term-1");
  ASSERT_FALSE(wiped);
  EXPECT_TRUE(wiped.error().Is(domain::ErrNoRows()));

  // The same shift can be stored again under its id because the wipe removed the first row.
  ASSERT_TRUE(other.Create(s));
  // This read puts the open shift back in the holder, so the check after Close starts from a held
  // answer and not from an empty one.
  ASSERT_TRUE(held.GetOpen("term-1"));
  ASSERT_TRUE(other.Close(s));
  EXPECT_FALSE(held.GetOpen("term-1"));
}

// A writer outside the pool is not seen until the held answer is dropped; a failed read is
// never held.
TEST_F(ShiftRepoTest, HeldOpenShiftIsDroppedOnRequestAndFailuresAreNotHeld) {
  ShiftRepository repo(tx_db_);
  ASSERT_TRUE(repo.Create(MakeShift("s1", "term-1", At(0))));
  ASSERT_TRUE(repo.GetOpen("term-1"));
  {
    auto outside = db::OpenTxDB(tx_db_.Path());  // a pool of its own: its commits are not counted
    ASSERT_TRUE(outside);
    Exec(*outside, "UPDATE shifts SET status = 'closed'");
  }
  EXPECT_TRUE(repo.GetOpen("term-1"));  // still the held answer
  // After this call the next read goes to the database and finds the status the outside pool
  // wrote.
  repo.ForgetOpenShift();
  EXPECT_FALSE(repo.GetOpen("term-1"));

  Exec(tx_db_, "ALTER TABLE shifts RENAME TO shifts_gone");
  auto failed = repo.GetOpen("term-1");
  ASSERT_FALSE(failed);
  // A missing table must not look like "no open shift", or a caller could take a broken database
  // for a terminal that is free to open a new one.
  EXPECT_FALSE(failed.error().Is(domain::ErrNoRows()));
  Exec(tx_db_, "ALTER TABLE shifts_gone RENAME TO shifts");
  // The outside writer left the row closed, so it has to be opened again before the last read can
  // find it.
  Exec(tx_db_, "UPDATE shifts SET status = 'open'");
  EXPECT_TRUE(repo.GetOpen("term-1"));
}

TEST_F(ShiftRepoTest, CloseStoresClosedAndTheFiguresOnly) {
  ShiftRepository repo(tx_db_);
  domain::Shift s = MakeShift("s1", "term-1", At(0));
  ASSERT_TRUE(repo.Create(s));
  // Create never writes the sync time, so it is set by SQL here. It must still be there after
  // Close, which shows that closing leaves the column alone.
  Exec(tx_db_, "UPDATE shifts SET synced_at = '2025-01-01 10:00:00'");

  domain::Shift closing = s;
  closing.status = domain::kShiftStatusOpen;  // not read: Close always stores "closed"
  closing.opening_cash = money::Amount(1);    // not touched
  closing.opened_at = At(999);                // not touched
  closing.closing_cash = money::Amount(2500000);
  closing.expected_cash = money::Amount(2400000);
  closing.total_sales = money::Amount(900000);
  closing.total_transactions = 12;
  closing.notes = "cierre";
  ASSERT_TRUE(repo.Close(closing));  // no closing time: NULL
  // Closing an unknown id succeeds without changing a row, so a good result from Close does not
  // prove that the shift exists.
  ASSERT_TRUE(repo.Close(MakeShift("no-such-shift", "t", At(0))));

  auto got = repo.GetByID("s1");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->status, "closed");
  EXPECT_EQ(got->opening_cash, s.opening_cash);
  EXPECT_EQ(got->opened_at, s.opened_at);
  EXPECT_EQ(got->closing_cash, closing.closing_cash);
  EXPECT_EQ(got->expected_cash, closing.expected_cash);
  EXPECT_EQ(got->total_sales, closing.total_sales);
  EXPECT_EQ(got->total_transactions, 12);
  EXPECT_EQ(got->notes, "cierre");
  EXPECT_FALSE(got->closed_at.has_value());
  ASSERT_TRUE(got->synced_at.has_value());

  // Closing a shift that is already closed is accepted and writes the figures again, here
  // replacing the NULL closing time.
  closing.closed_at = At(3600);
  ASSERT_TRUE(repo.Close(closing));
  got = repo.GetByID("s1");
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->closed_at.has_value());
  EXPECT_EQ(*got->closed_at, At(3600));
}

TEST_F(ShiftRepoTest, GetAllGivesEveryTerminalNewestFirstAndNullNotesFail) {
  ShiftRepository repo(tx_db_);
  // No shifts at all is a successful empty list, unlike GetByID and GetOpen, which answer
  // ErrNoRows.
  auto empty = repo.GetAll();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The shifts are stored in the order old, new, mid, so the expected order can only come from
  // sorting by opening time.
  ASSERT_TRUE(repo.Create(MakeShift("old", "t1", At(0))));
  ASSERT_TRUE(repo.Create(MakeShift("new", "t2", At(200))));
  ASSERT_TRUE(repo.Create(MakeShift("mid", "t3", At(100))));
  auto got = repo.GetAll();
  ASSERT_TRUE(got) << got.error().Message();
  std::vector<std::string> ids;
  for (const auto& s : *got) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "mid", "old"}));

  // One row that cannot be read fails the whole list and is not skipped, while the other shifts
  // can still be read by id.
  Exec(tx_db_, "UPDATE shifts SET notes = NULL WHERE id = 'mid'");
  EXPECT_FALSE(repo.GetAll());
  EXPECT_FALSE(repo.GetByID("mid"));
  EXPECT_TRUE(repo.GetByID("old"));
}

// ---- declarations ----

class DeclarationRepoTest : public TxRepoTest {
 protected:
  void SetUp() override {
    TxRepoTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the database is used.
    if (HasFatalFailure()) return;
    // Declarations refer to a shift, so both parents must exist before any test stores one.
    ShiftRepository shifts(tx_db_);
    ASSERT_TRUE(shifts.Create(MakeShift("s1", "term-1", At(0))));
    ASSERT_TRUE(shifts.Create(MakeShift("s2", "term-1", At(0))));
  }
};

TEST_F(DeclarationRepoTest, UpsertKeepsOneRowPerMethodWithTheFirstIdAndCreationTime) {
  ShiftPaymentDeclarationRepository repo(tx_db_);
  ASSERT_TRUE(repo.UpsertBatch(
      "s1", {Declaration("d1", "cash", 100, At(10)), Declaration("d2", "debit", 200, At(10))}));
  ASSERT_TRUE(repo.UpsertBatch("s1", {Declaration("d9", "cash", 300, At(20))}));
  // The same method under another shift gets its own row: the key is shift and method together,
  // not the method alone.
  ASSERT_TRUE(repo.UpsertBatch("s2", {Declaration("d3", "cash", 1, At(30))}));

  auto got = repo.GetByShift("s1");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  // The expected row mixes both writes: id d1 and creation at 10 come from the first, amounts 300
  // and 150 and the update at 20 from the second.
  domain::ShiftPaymentDeclaration cash = Declaration("d1", "cash", 300, At(10));
  cash.shift_id = "s1";
  cash.updated_at = At(20);
  domain::ShiftPaymentDeclaration debit = Declaration("d2", "debit", 200, At(10));
  debit.shift_id = "s1";
  EXPECT_EQ(JSONOf((*got)[0]), JSONOf(cash));
  EXPECT_EQ(JSONOf((*got)[1]), JSONOf(debit));
}

TEST_F(DeclarationRepoTest, GetByShiftOrdersByMethodCode) {
  ShiftPaymentDeclarationRepository repo(tx_db_);
  ASSERT_TRUE(repo.UpsertBatch(
      "s1", {Declaration("a", "debit", 1, At(0)), Declaration("b", "cash", 1, At(0)),
             Declaration("c", "credit", 1, At(0))}));
  auto got = repo.GetByShift("s1");
  ASSERT_TRUE(got);
  std::vector<std::string> methods;
  for (const auto& d : *got) methods.push_back(d.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"cash", "credit", "debit"}));

  // A shift without declarations gives an empty list and no error, and an empty batch is accepted
  // as well.
  auto none = repo.GetByShift("s2");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(repo.UpsertBatch("s2", {}));
}

TEST_F(DeclarationRepoTest, AFailingStatementLeavesNoDeclarationOfTheBatch) {
  ShiftPaymentDeclarationRepository repo(tx_db_);
  ASSERT_TRUE(repo.UpsertBatch("s1", {Declaration("d0", "cash", 50, At(0))}));
  // From here on each insert of a "credit" declaration is refused, which lets a batch fail halfway
  // through.
  FailInsertsWhen(tx_db_, "shift_payment_declarations", "NEW.method = 'credit'");

  // The refused row is third on purpose: before it the batch changes the stored cash from 50 to
  // 999 and adds a debit row, so there is both an update and an insert to undo.
  auto st = repo.UpsertBatch(
      "s1", {Declaration("d1", "cash", 999, At(5)), Declaration("d2", "debit", 200, At(5)),
             Declaration("d3", "credit", 300, At(5)), Declaration("d4", "other", 400, At(5))});
  ASSERT_FALSE(st);
  auto got = repo.GetByShift("s1");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->front().declared_amount, money::Amount(50)) << "the update was undone too";

  // A shift that does not exist fails on its reference.
  EXPECT_FALSE(repo.UpsertBatch("no-such-shift", {Declaration("d5", "cash", 1, At(0))}));
  // The count covers the whole table, so it also shows that no row was left under the unknown
  // shift.
  EXPECT_EQ(Count(tx_db_, "shift_payment_declarations"), 1);
}

TEST_F(DeclarationRepoTest, CloseWithDeclarationsWritesBothOrNeither) {
  ShiftRepository shifts(tx_db_);
  ShiftPaymentDeclarationRepository declarations(tx_db_);
  domain::Shift closed = MakeShift("s1", "term-1", At(0));
  closed.closing_cash = money::Amount(5000);
  closed.closed_at = At(60);

  // A declaration that cannot be stored keeps the shift open too.
  FailInsertsWhen(tx_db_, "shift_payment_declarations", "NEW.method = 'credit'");
  // Cash comes before the refused credit, so the count of zero below shows that a declaration
  // already accepted is taken back with the rest.
  ASSERT_FALSE(shifts.CloseWithDeclarations(
      closed, {Declaration("d1", "cash", 5000, At(60)), Declaration("d2", "credit", 1, At(60))}));
  auto still_open = shifts.GetOpen("term-1");
  ASSERT_TRUE(still_open);
  EXPECT_EQ(Count(tx_db_, "shift_payment_declarations"), 0);

  // The same shift and declaration id are used again. That works because the first try left
  // nothing behind, and the refusal still in force does not concern cash.
  ASSERT_TRUE(shifts.CloseWithDeclarations(closed, {Declaration("d1", "cash", 5000, At(60))}));
  auto got = shifts.GetByID("s1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, "closed");
  EXPECT_EQ(got->closing_cash, money::Amount(5000));
  auto decl = declarations.GetByShift("s1");
  ASSERT_TRUE(decl);
  ASSERT_EQ(decl->size(), 1u);
}

}  // namespace
}  // namespace pos::sqlite::txtest
