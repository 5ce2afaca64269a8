// Sale headers, lines with add-on rows, and payments against a real transaction database.
#include <string>
#include <vector>

#include <sqlite3.h>

#include "domain/errors.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "repository/sqlite/tx_fixture.h"

namespace pos::sqlite::txtest {
namespace {

// Fixture for every test here: it stores the two shifts that the sales refer to, and each test
// then builds its repositories over the same tx_db_. Times are offsets passed to At, so a larger
// number is a newer sale, and the expected orders below can be read from those numbers.
class SaleRepoTest : public TxRepoTest {
 protected:
  void SetUp() override {
    TxRepoTest::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function. Without this check
    // the code below would go on with a database that may not be open.
    if (HasFatalFailure()) return;
    ShiftRepository shifts(tx_db_);
    // The shifts must be stored before any sale, because a sale that names an unknown shift is
    // refused.
    ASSERT_TRUE(shifts.Create(MakeShift("shift-1", "term-1", At(-3600))));
    ASSERT_TRUE(shifts.Create(MakeShift("shift-2", "term-2", At(-3600))));
  }

  // Keeps the order of the listing, so comparing the result with a list of ids checks the sorting
  // as well as which sales came back.
  std::vector<std::string> Ids(const std::vector<domain::Sale>& sales) {
    std::vector<std::string> ids;
    for (const auto& s : sales) ids.push_back(s.id);
    return ids;
  }
};

TEST_F(SaleRepoTest, CreateThenGetByIDGivesTheHeaderBack) {
  SaleRepository repo(tx_db_);
  domain::Sale s = MakeSale("sale-1", At(10));
  // Differs from the creation time, so a read that mixed up the two time columns would show in the
  // JSON comparison.
  s.updated_at = At(20, 123456789);
  ASSERT_TRUE(repo.Create(s));

  auto got = repo.GetByID("sale-1");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(JSONOf(*got), JSONOf(s));
  EXPECT_FALSE(got->synced_at.has_value());

  // A missing header is an error of the no-rows kind. The reads by sale id of lines and payments,
  // in contrast, give an empty list and succeed.
  auto missing = repo.GetByID("nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(domain::ErrNoRows()));
}

TEST_F(SaleRepoTest, SaleWithoutCustomerStoresEmptyTextAndSaleOfUnknownShiftIsRefused) {
  SaleRepository repo(tx_db_);
  domain::Sale s = MakeSale("sale-1", At(10));
  s.customer_id.clear();
  s.customer_name.clear();
  ASSERT_TRUE(repo.Create(s));
  // In SQL, joining NULL with || gives NULL. A result of exactly "|" therefore proves that both
  // columns hold empty text and that neither is NULL.
  auto stored = tx_db_.WithConn([](db::Conn& c) {
    return c.QueryText("SELECT customer_id || '|' || customer_name FROM sales");
  });
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, "|");

  EXPECT_FALSE(repo.Create(MakeSale("sale-2", At(11), "no-such-shift")));
}

// Sets one column at a time to NULL and reads the row through both the single read and the
// listing, which must agree. A NULL customer or sync time is accepted, while NULL notes or times
// make the whole read fail.
TEST_F(SaleRepoTest, NullColumnsReadAsEmptyOnlyWhereAllowed) {
  struct Case {
    std::string column;
    bool read_ok;
  };
  const std::vector<Case> cases = {
      {"customer_id", true}, {"customer_name", true}, {"synced_at", true},
      {"notes", false},      {"created_at", false},   {"updated_at", false},
  };
  SaleRepository repo(tx_db_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    // Each round reuses the id sale-1, so the old row has to go first. This also removes the NULL
    // of the round before, leaving one NULL column under test.
    Exec(tx_db_, "DELETE FROM sales");
    ASSERT_TRUE(repo.Create(MakeSale("sale-1", At(10))));
    Exec(tx_db_, "UPDATE sales SET " + c.column + " = NULL");
    auto one = repo.GetByID("sale-1");
    auto list = repo.GetRecent(10);
    EXPECT_EQ(bool(one), c.read_ok);
    EXPECT_EQ(bool(list), c.read_ok);
    // The read is expected to fail for half of the columns, and then there is no sale to look
    // into. No round marks the sale as synced, so the time stays unset in each accepted case.
    if (one) {
      EXPECT_FALSE(one->synced_at.has_value());
      if (c.column == "customer_id") {
        EXPECT_EQ(one->customer_id, "");
      }
      if (c.column == "customer_name") {
        EXPECT_EQ(one->customer_name, "");
      }
    }
  }
}

TEST_F(SaleRepoTest, GetRecentGivesTheNewestAndDefaultsTo100) {
  SaleRepository repo(tx_db_);
  {
    // One transaction turns the 105 inserts into a single commit. The block ends the transaction
    // and then the lease, in reverse order of declaration, before the reads begin.
    auto lease = tx_db_.Acquire();
    ASSERT_TRUE(lease);
    auto tx = (*lease)->Begin();
    ASSERT_TRUE(tx);
    for (int i = 0; i < 105; ++i) {
      ASSERT_TRUE(repo.Create(*tx, MakeSale("sale-" + std::to_string(i), At(i))));
    }
    ASSERT_TRUE(tx->Commit());
  }
  struct Case {
    int64_t limit;
    size_t want;
  };
  // A limit of zero or below falls back to 100, and one above the number of sales gives all 105 of
  // them.
  for (const Case& c : {Case{0, 100}, Case{-5, 100}, Case{3, 3}, Case{200, 105}}) {
    SCOPED_TRACE(c.limit);
    auto got = repo.GetRecent(c.limit);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(got->size(), c.want);
    EXPECT_EQ(got->front().id, "sale-104");
    // Ids run down from sale-104, so a result of n rows ends at 105 - n: limit 3 ends at sale-102,
    // the default of 100 at sale-5, and 200 at sale-0. The size assertion above ensures that there
    // is a last row to look at.
    EXPECT_EQ(got->back().id, "sale-" + std::to_string(105 - c.want));
  }
}

TEST_F(SaleRepoTest, ListAppliesEveryFilledFilterNewestFirst) {
  SaleRepository repo(tx_db_);
  // s0..s3 in shift-1 / term-1 / branch-1; s4 in shift-2 / term-2 / branch-2.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(repo.Create(MakeSale("s" + std::to_string(i), At(i * 60))));
  }
  // This sale differs from the others in shift, terminal and branch, so each of those filters
  // alone can separate it from them. It is also the newest, so it leads the unfiltered listing.
  domain::Sale other = MakeSale("s4", At(240), "shift-2");
  other.terminal_id = "term-2";
  other.branch_id = "branch-2";
  ASSERT_TRUE(repo.Create(other));

  struct Case {
    std::string name;
    domain::SaleFilter filter;
    std::vector<std::string> want;
  };
  // Starts from a default filter and sets just the fields the case names, so every other field
  // stays in its unfiltered state.
  auto filter = [](auto&& fill) {
    domain::SaleFilter f;
    fill(f);
    return f;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {"s4", "s3", "s2", "s1", "s0"}},
      {"shift", filter([](auto& f) { f.shift_id = "shift-2"; }), {"s4"}},
      {"branch", filter([](auto& f) { f.branch_id = "branch-1"; }), {"s3", "s2", "s1", "s0"}},
      {"terminal", filter([](auto& f) { f.terminal_id = "term-2"; }), {"s4"}},
      {"start inclusive",
       filter([](auto& f) { f.start_created_at = At(120); }),
       {"s4", "s3", "s2"}},
      {"end exclusive", filter([](auto& f) { f.end_created_at = At(120); }), {"s1", "s0"}},
      {"between",
       filter([](auto& f) {
         // The start belongs to the range and the end does not: s1 at 60 stays in, while s3 at 180
         // falls out, which leaves s2 and s1.
         f.start_created_at = At(60);
         f.end_created_at = At(180);
       }),
       {"s2", "s1"}},
      {"limit", filter([](auto& f) { f.limit = 2; }), {"s4", "s3"}},
      {"negative limit is no limit",
       filter([](auto& f) { f.limit = -1; }),
       {"s4", "s3", "s2", "s1", "s0"}},
      {"all together",
       filter([](auto& f) {
         // The conditions are joined with AND. All of them hold for s0 to s3, and the limit is
         // applied last, to the sorted result, so the newest of the four remains.
         f.shift_id = "shift-1";
         f.branch_id = "branch-1";
         f.terminal_id = "term-1";
         f.start_created_at = At(0);
         f.limit = 1;
       }),
       {"s3"}},
      {"nothing matches", filter([](auto& f) { f.branch_id = "none"; }), {}},
      {"a page",
       filter([](auto& f) {
         // The offset counts from the newest sale: it skips s4 and s3, and the limit then takes s2
         // and s1.
         f.limit = 2;
         f.offset = 2;
       }),
       {"s2", "s1"}},
      {"offset without limit", filter([](auto& f) { f.offset = 3; }), {"s1", "s0"}},
      {"after a sale", filter([](auto& f) { f.after_id = "s3"; }), {"s2", "s1", "s0"}},
      {"after a sale, in a shift",
       filter([](auto& f) {
         // The sale to resume after only marks a position in the order. Here s4 belongs to
         // shift-2, yet the walk through shift-1 can start from it and gives s3 and s2.
         f.after_id = "s4";
         f.shift_id = "shift-1";
         f.limit = 2;
       }),
       {"s3", "s2"}},
      {"after the last", filter([](auto& f) { f.after_id = "s0"; }), {}},
      {"after an unknown sale", filter([](auto& f) { f.after_id = "nope"; }), {}},
  };
  // A listing with no matches is a success with an empty vector. That holds for an after_id that
  // is last in the order and for one that names no sale; an unknown id does not restart the
  // listing from the top.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = repo.List(c.filter);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(Ids(*got), c.want);
  }

  // The read by shift keeps the newest-first order of List and leaves out s4, which is in the
  // other shift.
  auto by_shift = repo.GetByShift("shift-1");
  ASSERT_TRUE(by_shift);
  EXPECT_EQ(Ids(*by_shift), (std::vector<std::string>{"s3", "s2", "s1", "s0"}));
}

// Sales written in the same instant: a walk resuming after each one read visits every sale once,
// in the order of the whole listing; the totals count every sale and the completed money.
TEST_F(SaleRepoTest, WalksAfterASaleAndTotalsFollowTheListing) {
  SaleRepository repo(tx_db_);
  for (int i = 0; i < 7; ++i) {
    // Gives t0 to t3 one time and t4 to t6 a later one. With such ties the time alone cannot say
    // where a walk should resume, so the listing needs a second, stable order within equal times.
    domain::Sale s = MakeSale("t" + std::to_string(i), At(i < 4 ? 60 : 120));
    // Amounts run from 1000 to 7000 and add up to 28000, and each is different, so a wrong total
    // points to the sale that was counted or missed.
    s.total = money::Amount(1000 * (i + 1));
    if (i == 5) s.status = "voided";
    ASSERT_TRUE(repo.Create(s));
  }
  auto whole = repo.List({});
  ASSERT_TRUE(whole);
  std::vector<std::string> walked;
  domain::SaleFilter batch;
  // Batches of two over seven sales come as 2, 2, 2 and 1. The first batch ends inside the group
  // of three equal times, and the second crosses from that group into the older one, so both kinds
  // of boundary are walked.
  batch.limit = 2;
  for (;;) {
    auto got = repo.List(batch);
    ASSERT_TRUE(got) << got.error().Message();
    for (const auto& s : *got) walked.push_back(s.id);
    // A short batch means the listing is at its end. The check comes before back() because a
    // number of sales divisible by two would end with an empty batch, which has no last element.
    if (got->size() < 2) break;
    batch.after_id = got->back().id;
  }
  EXPECT_EQ(walked, Ids(*whole));

  // The count includes the voided t5, but the money leaves out its 6000: seven sales and 28000 -
  // 6000 = 22000.
  auto all = repo.Totals({});
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->count, 7);
  EXPECT_EQ(all->completed_total.Value(), (28 - 6) * 1000);
  domain::SaleFilter newest;
  // The limit picks the sales first and the status is looked at afterwards. The voided sale takes
  // one of the three places, so the money is 7000 + 5000 = 12000, and no older sale moves up to
  // replace it.
  newest.limit = 3;  // t6, t5 (voided), t4
  auto top = repo.Totals(newest);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->count, 3);
  EXPECT_EQ(top->completed_total.Value(), 12000);
  domain::SaleFilter early;
  // Only the four sales at time 60 lie before this end: 1000 + 2000 + 3000 + 4000 = 10000.
  early.end_created_at = At(100);
  auto before = repo.Totals(early);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->count, 4);
  EXPECT_EQ(before->completed_total.Value(), 10000);
}

// A range, a page of it and a walk after a sale reach the sales through the date index, in its
// order: no scan of the table and no sort.
TEST_F(SaleRepoTest, RangeQueriesUseTheDateIndex) {
  domain::SaleFilter range;
  range.start_created_at = At(0);
  range.end_created_at = At(600);
  domain::SaleFilter page = range;
  page.limit = 100;
  page.offset = 200;
  domain::SaleFilter after = range;
  after.limit = 500;
  after.after_id = "s1";
  // One query whose plan is inspected: params is the number of placeholders to bind, and index is
  // the start of the plan line that is expected. The number must follow the SQL that the
  // repository builds for the filter.
  struct Case {
    std::string name, sql;
    int params;
    std::string index;
  };
  // The count and takings of a range come from the index alone, never from the rows.
  const std::string dates = "SEARCH sales USING INDEX idx_sales_created";
  // The page binds start, end, limit and offset, which makes four. Resuming after a sale adds that
  // sale's id twice, which makes six. A change to the placeholders of either statement has to be
  // repeated here.
  for (const Case& c :
       std::vector<Case>{{"page", SaleRepository::ListSql(page), 4, dates},
                         {"after", SaleRepository::ListSql(after), 6, dates},
                         {"totals", SaleRepository::TotalsSql(range), 3,
                          "SEARCH sales USING COVERING INDEX idx_sales_created_totals"}}) {
    SCOPED_TRACE(c.name);
    std::string plan;
    auto st = tx_db_.WithConn([&](db::Conn& conn) -> Status {
      auto stmt = conn.Prepare("EXPLAIN QUERY PLAN " + c.sql);
      if (!stmt) return Fail(stmt.error());
      for (int i = 1; i <= c.params; ++i) {
        // EXPLAIN QUERY PLAN describes the query without running it, so it does no harm that a
        // time is also bound where a limit or an id belongs.
        if (auto b = stmt->Bind(i, At(i)); !b) return b;
      }
      for (;;) {
        auto more = stmt->Step();
        if (!more) return Fail(more.error());
        if (!*more) return {};
        auto row = stmt->CurrentRow();
        // SQLite gives each plan step as a row of four columns, and the readable description is
        // the last one, at index 3.
        plan += row.TextOrEmpty(3) + "\n";
      }
    });
    ASSERT_TRUE(st) << st.error().Message();
    // Both bounds must appear in the index search itself. A plan that used the index for one bound
    // and filtered on the other would read sales outside the range.
    EXPECT_NE(plan.find(c.index + " (created_at>? AND created_at<?)"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN sales"), std::string::npos) << plan;
    // SQLite names a temporary B-tree when it has to sort the rows itself. Its absence shows that
    // the index already delivers them in the wanted order.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  }
}

// Resuming after a sale steps from that sale on: a batch late in a long range costs what the
// second batch costs, so walking a range is linear in its sales.
TEST_F(SaleRepoTest, AWalkInARangeStartsAtTheSaleItResumesAfter) {
  SaleRepository repo(tx_db_);
  constexpr int kSales = 1200;
  for (int i = 0; i < kSales; ++i) {
    // Each sale has its own time, so newest first is w1199 down to w0 and the ids of any batch can
    // be worked out from its starting point.
    ASSERT_TRUE(repo.Create(MakeSale("w" + std::to_string(i), At(i * 10))));
  }
  // The steps of one batch of five after `id`, and the ids it gave.
  auto batch_after = [&](const std::string& id, std::vector<std::string>& ids) {
    domain::SaleFilter f;
    f.start_created_at = At(0);
    f.end_created_at = At(kSales * 10);
    f.after_id = id;
    f.limit = 5;
    // Stays at -1 if the statement cannot be prepared, bound or stepped, which is not a number
    // SQLite would report for a query that ran.
    int steps = -1;
    auto st = tx_db_.WithConn([&](db::Conn& conn) -> Status {
      auto stmt = conn.Prepare(SaleRepository::ListSql(f));
      if (!stmt) return Fail(stmt.error());
      int pos = 0;
      // The order must match the placeholders of ListSql: start, end, the id twice, limit, offset.
      // A braced list is evaluated from left to right, so ++pos gives 1 to 6. All six binds run
      // before the loop looks at the first result.
      for (const Status& b :
           {stmt->Bind(++pos, *f.start_created_at), stmt->Bind(++pos, *f.end_created_at),
            stmt->Bind(++pos, id), stmt->Bind(++pos, id), stmt->Bind(++pos, f.limit),
            stmt->Bind(++pos, int64_t{0})}) {
        if (!b) return b;
      }
      // The last argument 1 sets the counter back to zero, so the later reading covers just the
      // stepping of this batch.
      sqlite3_stmt_status(stmt->Handle(), SQLITE_STMTSTATUS_VM_STEP, 1);
      for (;;) {
        auto more = stmt->Step();
        if (!more) return Fail(more.error());
        if (!*more) break;
        ids.push_back(stmt->CurrentRow().Text(0));
      }
      // Read while the statement still exists, because the counter belongs to it and goes away
      // with it.
      steps = sqlite3_stmt_status(stmt->Handle(), SQLITE_STMTSTATUS_VM_STEP, 0);
      return {};
    });
    // ASSERT macros return without a value and cannot be used in a lambda that returns a number,
    // so a failure is recorded here and the function still returns.
    EXPECT_TRUE(st) << st.error().Message();
    return steps;
  };
  std::vector<std::string> early, late;
  // The listing runs from newest to oldest, so w1194 is reached near the start of the walk and w6
  // near its end. Both batches are full ones of five, which makes their step counts comparable.
  const int early_steps = batch_after("w" + std::to_string(kSales - 6), early);
  const int late_steps = batch_after("w6", late);
  EXPECT_EQ(early, (std::vector<std::string>{"w1193", "w1192", "w1191", "w1190", "w1189"}));
  EXPECT_EQ(late, (std::vector<std::string>{"w5", "w4", "w3", "w2", "w1"}));
  // Without this, a count that was never taken could make the comparison below meaningless.
  EXPECT_GT(early_steps, 0);
  // Stepping over the 1,190 sales above it would take thousands of steps more.
  EXPECT_LT(late_steps, 2 * early_steps) << early_steps;
}

TEST_F(SaleRepoTest, ListFailureIsWrapped) {
  // Renaming the table makes the query itself fail while the connection stays usable, so the error
  // comes from the listing and must carry its prefix.
  Exec(tx_db_, "ALTER TABLE sales RENAME TO sales_gone");
  SaleRepository repo(tx_db_);
  auto got = repo.List({});
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("querying sales: ")) << got.error().Message();
}

TEST_F(SaleRepoTest, UpdateChangesTotalsStatusAndNotesAndMarkSyncedSetsTheTime) {
  SaleRepository repo(tx_db_);
  domain::Sale s = MakeSale("sale-1", At(10));
  ASSERT_TRUE(repo.Create(s));

  domain::Sale changed = s;
  changed.subtotal = money::Amount(1);
  changed.tax_total = money::Amount(2);
  changed.discount_total = money::Amount(3);
  changed.total = money::Amount(4);
  changed.status = domain::kSaleStatusOpen;
  changed.notes = "anulada";
  changed.updated_at = At(99);
  // The folio and the cashier are changed in the object handed to Update but not in the expected
  // sale, so the test fails if the statement ever starts writing them.
  changed.folio_number = 9999;  // not an updated column
  changed.cashier_id = "other";
  ASSERT_TRUE(repo.Update(changed));
  ASSERT_TRUE(repo.MarkSynced("sale-1", At(500, 0)));
  // Marking an unknown sale succeeds without changing anything: an UPDATE that matches no row is
  // no error in SQL, and the repository reports it that way.
  ASSERT_TRUE(repo.MarkSynced("no-such-sale", At(500, 0)));

  auto got = repo.GetByID("sale-1");
  ASSERT_TRUE(got);
  // Starts from the sale as first stored and takes over only the columns Update writes. updated_at
  // stays at the 99 given to Update, so marking the sale as synced at 500 must not move it.
  domain::Sale want = s;
  want.subtotal = changed.subtotal;
  want.tax_total = changed.tax_total;
  want.discount_total = changed.discount_total;
  want.total = changed.total;
  want.status = changed.status;
  want.notes = changed.notes;
  want.updated_at = changed.updated_at;
  want.synced_at = At(500, 0);
  EXPECT_EQ(JSONOf(*got), JSONOf(want));
}

// The folio range is the machine's own: a sale taken in from another till (it has a receipt)
// holds a folio of that till's range, whatever terminal it names, while a sale made here under an
// earlier terminal id (its own sale_completed event tells) still holds one of this range. Another
// till's sale that came without its receipt (a dump or an earlier file that kept none) has
// neither this terminal nor an event of this machine.
TEST_F(SaleRepoTest, HighestOwnFolioSkipsOtherTillsSales) {
  SaleRepository repo(tx_db_);
  struct Stored {
    const char* id;
    const char* terminal;
    int64_t folio;
    bool received;
    bool own_event;
  };
  // The hardest row is caja-78: it names term-1 and has a completed event, yet its receipt
  // outweighs both. If it counted, the range from 1 to 1000 would give 8 instead of 7.
  const Stored stored[] = {
      {"own-1", "term-1", 3, false, false},      {"own-old-id", "old", 7, false, true},
      {"caja-77", "t", 990, true, false},        {"caja-78", "term-1", 8, true, true},
      {"caja-7", "caja-7", 900, false, false},   {"caja-7-event", "caja-7", 950, false, false},
      {"outside", "term-1", 2000, false, false},
  };
  for (const Stored& s : stored) {
    domain::Sale sale = MakeSale(s.id, At(10));
    sale.terminal_id = s.terminal;
    sale.folio_number = s.folio;
    ASSERT_TRUE(repo.Create(sale)) << s.id;
    const std::string id = s.id;
    // A row in sync_received is the receipt that tells a sale taken in from one made here.
    if (s.received) {
      Exec(tx_db_, "INSERT INTO sync_received (event_id, sale_id, terminal_id) VALUES ('ev-" + id +
                       "', '" + id + "', 't')");
    }
    // Another kind of event names no sale made here.
    const std::string type = s.own_event ? "sale_completed" : "dte_emitted";
    Exec(tx_db_, "INSERT INTO outbox_events (id, aggregate_id, event_type, payload) VALUES ('e-" +
                     id + "', '" + id + "', '" + type + "', '{}')");
  }
  struct Case {
    // The bounds are inclusive on the low side at least, and a want of 0 stands for no own sale in
    // the range, which is a normal answer and not an error.
    int64_t first, last, want;
  };
  const Case cases[] = {
      {1, 1000, 7},  // 990, 950, 900 and 8 are other tills'; the earlier id's 7 is this machine's
      {1, 5, 3},
      {8, 1000, 0},  // only other tills' sales in the range
      {1, 5000, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << ".." << c.last);
    auto got = repo.HighestOwnFolio(c.first, c.last, "term-1");
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

// ---- lines ----

TEST_F(SaleRepoTest, CreateBatchStoresLinesAndAddonsReadBackBySortOrder) {
  SaleRepository sales(tx_db_);
  SaleItemRepository items(tx_db_);
  ASSERT_TRUE(sales.Create(MakeSale("sale-1", At(10))));

  domain::SaleItem second = MakeLine("l2", "sale-1", 1);
  // The line with sort order 1 goes into the batch first, so reading it back second shows that
  // sort_order decides and not the order of insertion. Its second add-on deliberately names
  // another line.
  second.addons = {MakeAddon("a1", "l2", 4), MakeAddon("a2", "wrong-line", 0)};
  domain::SaleItem first = MakeLine("l1", "sale-1", 0);
  first.addons = {MakeAddon("a3", "l1", 2)};
  ASSERT_TRUE(items.CreateBatch({second, first}));

  auto got = items.GetBySale("sale-1");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  second.addons[1].sale_item_id = "l2";  // add-on rows take the line they are stored with
  EXPECT_EQ(JSONOf((*got)[0]), JSONOf(first));
  EXPECT_EQ(JSONOf((*got)[1]), JSONOf(second));

  auto none = items.GetBySale("no-such-sale");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Read for many sales at once, the lines are those each sale's own read gives, add-ons, base bars
// and order included; sales without lines and unknown ids are left out.
TEST_F(SaleRepoTest, LinesOfManySalesAreEachSalesOwn) {
  SaleRepository sales(tx_db_);
  SaleItemRepository items(tx_db_);
  std::vector<std::string> ids;
  for (int n = 0; n < 4; ++n) {
    const std::string sale_id = "sale-" + std::to_string(n);
    ids.push_back(sale_id);
    ASSERT_TRUE(sales.Create(MakeSale(sale_id, At(n))));
    if (n == 2) continue;  // no lines
    std::vector<domain::SaleItem> lines;
    // Lines are stored from sort order 2 down to 0, so a read that returned them as inserted would
    // come out reversed.
    for (int k = 2; k >= 0; --k) {
      domain::SaleItem line = MakeLine(sale_id + "-l" + std::to_string(k), sale_id, k);
      // This line has no add-ons, so reading gives it a generated base-bars row. The bulk read
      // must generate the same row as the single one.
      if (k == 1) line.product_name = "Cono Original";  // base bars by default
      if (k != 1) line.addons = {MakeAddon(line.id + "-a", line.id, k)};
      lines.push_back(line);
    }
    ASSERT_TRUE(items.CreateBatch(lines));
  }
  ids.push_back("no-such-sale");
  auto many = items.GetBySales(ids);
  ASSERT_TRUE(many) << many.error().Message();
  // Sales 0, 1 and 3 have lines. A sale without lines has no key at all, so callers must look it
  // up with find rather than expect an empty entry.
  EXPECT_EQ(many->size(), 3u);
  EXPECT_FALSE(many->contains("sale-2"));
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    auto one = items.GetBySale(id);
    ASSERT_TRUE(one);
    auto it = many->find(id);
    // Treats a missing key as an empty list, so the same comparison covers sale-2 and the unknown
    // id. It has to outlive the reference that may be bound to it.
    const std::vector<domain::SaleItem> none;
    const auto& got = it == many->end() ? none : it->second;
    ASSERT_EQ(got.size(), one->size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(JSONOf(got[k]), JSONOf((*one)[k]));
  }
  auto empty = items.GetBySales({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(SaleRepoTest, LinesWithoutRecordedBarsReportTheirProductsDefault) {
  struct Case {
    std::string name;
    std::string product_name;
    int64_t quantity;
    std::vector<domain::SaleItemAddon> stored;
    // Expected add-on rows as (addon_id, quantity, base_bar_units).
    std::vector<std::tuple<std::string, int64_t, int64_t>> want;
  };
  // Neither add-on names a line yet; the line they are stored with supplies it.
  domain::SaleItemAddon topping = MakeAddon("t", "", 0);
  domain::SaleItemAddon with_bars = MakeAddon("b", "", 4);
  // The expected bars show 3 per unit for Cono Original and 5 for Helado Maxi: 2 cones give 6,
  // quantity 0 counts as 1 and gives 3, and 3 Maxi give 15. The whole amount goes on one row and
  // is not split among add-ons, and a recorded 4 is kept although the default would be 15.
  const std::vector<Case> cases = {
      {"no add-ons gets a base-bars row", "Cono Original", 2, {}, {{"base-bars", 2, 6}}},
      {"quantity below 1 counts as 1", "Cono Original", 0, {}, {{"base-bars", 1, 3}}},
      {"first add-on takes the bars",
       "Helado Maxi",
       3,
       {topping, topping},
       {{"addon-t", 2, 15}, {"addon-t", 2, 0}}},
      {"recorded bars stay", "Helado Maxi", 3, {with_bars}, {{"addon-b", 2, 4}}},
      {"no keyword, no bars", "Café", 2, {}, {}},
  };
  SaleRepository sales(tx_db_);
  SaleItemRepository items(tx_db_);
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    std::string sale_id = "sale-" + std::to_string(n);
    ASSERT_TRUE(sales.Create(MakeSale(sale_id, At(n))));
    domain::SaleItem line = MakeLine("line-" + std::to_string(n), sale_id, 0);
    line.product_name = c.product_name;
    line.quantity = c.quantity;
    line.addons = c.stored;
    for (size_t k = 0; k < line.addons.size(); ++k) {
      // The same topping is used twice in one case, and the row id is the key of its table, so
      // each copy needs an id of its own. The addon_id stays the same for both.
      line.addons[k].id = line.id + "-a" + std::to_string(k);
    }
    ASSERT_TRUE(items.CreateBatch({line}));

    auto got = items.GetBySale(sale_id);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(got->size(), 1u);
    std::vector<std::tuple<std::string, int64_t, int64_t>> rows;
    for (const auto& a : got->front().addons) {
      rows.emplace_back(a.addon_id, a.quantity, a.base_bar_units);
      // Holds for the generated base-bars row too, which has no stored row behind it.
      EXPECT_EQ(a.sale_item_id, line.id);
    }
    EXPECT_EQ(rows, c.want);
    // Only the reading fills bars in; the stored rows are untouched.
    auto stored = tx_db_.QueryInt(
        "SELECT COUNT(*) FROM sale_item_addons WHERE sale_item_id = ? AND base_bar_units > 0",
        line.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, c.name == "recorded bars stay" ? 1 : 0);
  }
}

TEST_F(SaleRepoTest, NullAddonBarsReadAsZeroButOtherNullsFail) {
  SaleRepository sales(tx_db_);
  SaleItemRepository items(tx_db_);
  ASSERT_TRUE(sales.Create(MakeSale("sale-1", At(10))));
  domain::SaleItem line = MakeLine("l1", "sale-1", 0);
  line.addons = {MakeAddon("a1", "l1", 4), MakeAddon("a2", "l1", 0)};
  ASSERT_TRUE(items.CreateBatch({line}));

  // A column added by an upgrade may hold NULL in old rows (rebuilt here without NOT NULL).
  Exec(tx_db_,
       "PRAGMA foreign_keys=OFF; CREATE TABLE addons_copy AS SELECT * FROM sale_item_addons; "
       "DROP TABLE sale_item_addons; CREATE TABLE sale_item_addons (id TEXT PRIMARY KEY, "
       "sale_item_id TEXT NOT NULL REFERENCES sale_items(id), addon_id TEXT NOT NULL, name TEXT "
       "NOT NULL, price INTEGER DEFAULT 0, quantity INTEGER DEFAULT 1, base_bar_units INTEGER); "
       "INSERT INTO sale_item_addons SELECT id, sale_item_id, addon_id, name, price, quantity, "
       "NULL FROM addons_copy; DROP TABLE addons_copy; PRAGMA foreign_keys=ON;");
  auto got = items.GetBySale("sale-1");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->front().addons.size(), 2u);
  EXPECT_EQ(got->front().addons[0].base_bar_units, 0);

  // The rebuilt table allows a NULL price, so the update goes through and it is the read that must
  // refuse it.
  Exec(tx_db_, "UPDATE sale_item_addons SET price = NULL WHERE id = 'a2'");
  EXPECT_FALSE(items.GetBySale("sale-1"));
  // GetByShift does not return add-ons, so this failure has to come from the line's own notes and
  // not from the NULL price left above.
  Exec(tx_db_, "UPDATE sale_items SET notes = NULL");
  EXPECT_FALSE(items.GetByShift("shift-1"));
}

TEST_F(SaleRepoTest, BatchWithAFailingThirdLineStoresNothing) {
  SaleRepository sales(tx_db_);
  SaleItemRepository items(tx_db_);
  ASSERT_TRUE(sales.Create(MakeSale("sale-1", At(10))));
  // The refused line is the third of four, so two lines and their add-ons have been accepted or
  // are on their way when the batch fails.
  FailInsertsWhen(tx_db_, "sale_items", "NEW.id = 'l3'");

  std::vector<domain::SaleItem> batch;
  for (int i = 1; i <= 4; ++i) {
    batch.push_back(MakeLine("l" + std::to_string(i), "sale-1", i));
    batch.back().addons = {MakeAddon("a" + std::to_string(i), "", 2)};
  }
  // No transaction is passed in, so the batch itself has to make its writes all or nothing.
  auto st = items.CreateBatch(batch);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("forced failure"), std::string::npos);
  EXPECT_EQ(Count(tx_db_, "sale_items"), 0);
  EXPECT_EQ(Count(tx_db_, "sale_item_addons"), 0);

  // A failing add-on row undoes its line and the lines before it too.
  FailInsertsWhen(tx_db_, "sale_item_addons", "NEW.id = 'a2'");
  // The first trigger is still in place and would stop the batch at l3, so that line is taken out.
  // What remains is l1, l2 and l4, and the failure now comes from the add-on of l2.
  batch.erase(batch.begin() + 2);
  EXPECT_FALSE(items.CreateBatch(batch));
  EXPECT_EQ(Count(tx_db_, "sale_items"), 0);
  EXPECT_EQ(Count(tx_db_, "sale_item_addons"), 0);
}

TEST_F(SaleRepoTest, LinesOfAShiftComeSaleBySaleOldestFirstWithoutAddons) {
  SaleRepository sales(tx_db_);
  SaleItemRepository items(tx_db_);
  // Sales and lines are both stored in the opposite of the expected order, so neither can come out
  // right just by order of insertion. The shift read goes oldest sale first, unlike the sale
  // listings.
  ASSERT_TRUE(sales.Create(MakeSale("late", At(100))));
  ASSERT_TRUE(sales.Create(MakeSale("early", At(50))));
  ASSERT_TRUE(sales.Create(MakeSale("elsewhere", At(10), "shift-2")));
  domain::SaleItem late_b = MakeLine("late-b", "late", 1);
  domain::SaleItem late_a = MakeLine("late-a", "late", 0);
  late_a.addons = {MakeAddon("x", "", 2)};
  ASSERT_TRUE(items.CreateBatch({late_b, late_a}));
  ASSERT_TRUE(items.CreateBatch({MakeLine("early-a", "early", 0)}));
  // Its sale is the oldest of all and would lead the result if the shift were not checked.
  ASSERT_TRUE(items.CreateBatch({MakeLine("other", "elsewhere", 0)}));

  auto got = items.GetByShift("shift-1");
  ASSERT_TRUE(got) << got.error().Message();
  std::vector<std::string> ids;
  for (const auto& l : *got) {
    ids.push_back(l.id);
    // late-a does have a stored add-on, so the empty list comes from the read. Code that needs
    // add-ons has to use the reads by sale.
    EXPECT_TRUE(l.addons.empty());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"early-a", "late-a", "late-b"}));
  auto none = items.GetByShift("no-such-shift");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// ---- payments ----

TEST_F(SaleRepoTest, PaymentsComeBackByCreationTimeThenAsStored) {
  SaleRepository sales(tx_db_);
  PaymentRepository payments(tx_db_);
  ASSERT_TRUE(sales.Create(MakeSale("sale-1", At(10))));
  ASSERT_TRUE(sales.Create(MakeSale("sale-2", At(10))));
  // p-z and p-a share one time and are stored in that order, against the order of their ids.
  // Getting p-z first shows that ties follow insertion, and p-late comes last although it was
  // stored first.
  std::vector<domain::Payment> stored = {
      MakePayment("p-late", "sale-1", At(30)), MakePayment("p-z", "sale-1", At(20)),
      MakePayment("p-a", "sale-1", At(20)), MakePayment("p-other", "sale-2", At(5))};
  stored[1].method = domain::kPaymentMethodDebit;
  stored[1].change_given = money::Amount(0);
  for (const auto& p : stored) ASSERT_TRUE(payments.Create(p));

  auto got = payments.GetBySale("sale-1");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ(JSONOf((*got)[0]), JSONOf(stored[1]));
  EXPECT_EQ(JSONOf((*got)[1]), JSONOf(stored[2]));
  EXPECT_EQ(JSONOf((*got)[2]), JSONOf(stored[0]));

  auto none = payments.GetBySale("no-such-sale");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A payment needs its sale to be stored already, so one for an unknown sale is refused.
  EXPECT_FALSE(payments.Create(MakePayment("p-x", "no-such-sale", At(1))));
}

}  // namespace
}  // namespace pos::sqlite::txtest
