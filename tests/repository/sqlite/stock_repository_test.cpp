/*
 * Runs the stock repository against a real database, from plain reads and upserts to changes that
 * write a stock row and its movement as one unit. Each test starts from a category and two
 * products, because stock rows refer to products and movements refer to stock rows. The first
 * tests cover single statements, their limits and their errors. The later ones go through
 * ApplyChange, alone and from several threads, and check that figures and movements agree and that
 * a refused change leaves no trace. The last test uses ApplyChange as the measure for
 * ApplyChanges, comparing the tables both leave behind.
 */
#include "repository/sqlite/stock_repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/mt_fixture.h"
#include "repository/sqlite/product_repository.h"

namespace pos::sqlite {
namespace {

using domain::Stock;
using domain::StockHistory;
using testing::LocalTime;
using testing::MtFixture;

class StockRepositoryTest : public MtFixture {
 protected:
  void SetUp() override {
    MtFixture::SetUp();
    // The category goes in first because both products name it. The products get no stock row, so
    // each test decides whether one exists.
    ASSERT_TRUE(CategoryRepository(db_).Create(MakeCategory("c1", "General")));
    ASSERT_TRUE(ProductRepository(db_).Create(MakeProduct("p1", "c1", "Cono")));
    ASSERT_TRUE(ProductRepository(db_).Create(MakeProduct("p2", "c1", "Vaso")));
  }

  static Stock MakeStock(std::string id, std::string product, int64_t qty, Time at) {
    Stock s;
    s.id = std::move(id);
    s.product_id = std::move(product);
    s.stock_fisico = qty;
    s.stock_logico = qty;
    s.created_at = at;
    s.updated_at = at;
    return s;
  }
  // The figures are fixed, 10 less 2 gives 8, and are not taken from the stock row. CreateHistory
  // stores a movement as given, so many of them can carry the same figures.
  static StockHistory MakeMove(std::string id, std::string stock, std::string product, Time at) {
    StockHistory h;
    h.id = std::move(id);
    h.stock_id = std::move(stock);
    h.product_id = std::move(product);
    h.type = "adjustment";
    h.quantity = -2;
    h.stock_anterior = 10;
    h.stock_actual = 10;
    h.stock_posterior = 8;
    h.notes = "conteo";
    h.created_at = at;
    return h;
  }

  StockRepository stock{db_};
};

TEST_F(StockRepositoryTest, MissingRowIsNoneNotAnError) {
  auto got = stock.GetByProductID("p1");
  ASSERT_TRUE(got) << got.error().Message();
  // There are two layers to check: the Result says whether the query worked, and the optional
  // inside it whether the product has a row.
  EXPECT_FALSE(got->has_value());
}

TEST_F(StockRepositoryTest, UpsertKeepsTheFirstIdAndCreation) {
  const Time t1 = LocalTime(2025, 3, 1, 9, 0, 0), t2 = LocalTime(2025, 3, 5, 18, 30, 0);
  ASSERT_TRUE(stock.Upsert(MakeStock("s1", "p1", 10, t1)));
  // The second write names another id for the same product, so it must update the row found by
  // product: s1 and t1 stay, while 7 and t2 replace the old figures and update time.
  ASSERT_TRUE(stock.Upsert(MakeStock("s2", "p1", 7, t2)));
  EXPECT_EQ(Count("SELECT count(*) FROM stock"), 1);
  auto got = stock.GetByProductID("p1");
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->has_value());
  const Stock& s = **got;
  EXPECT_EQ(s.id, "s1");
  EXPECT_EQ(s.stock_fisico, 7);
  EXPECT_EQ(s.stock_logico, 7);
  EXPECT_EQ(s.created_at, t1);
  EXPECT_EQ(s.updated_at, t2);

  // Another product cannot take an id already in use.
  auto clash = stock.Upsert(MakeStock("s1", "p2", 1, t1));
  ASSERT_FALSE(clash);
  // Only a clash on the product turns into an update. A clash on the id comes back as an error, so
  // one product's row is never overwritten by another's.
  EXPECT_TRUE(db::IsUniqueViolation(clash.error()));
}

TEST_F(StockRepositoryTest, HistoryIsNewestFirstAndLimitGoesToTheDatabase) {
  ASSERT_TRUE(stock.Upsert(MakeStock("s1", "p1", 10, LocalTime(2025, 1, 1, 0, 0, 0))));
  ASSERT_TRUE(stock.Upsert(MakeStock("s2", "p2", 10, LocalTime(2025, 1, 1, 0, 0, 0))));
  // The movements are one minute apart, h000 at midnight and h209 at 03:29, so the newest is
  // known. With 210 of them a limit of 200 really cuts the list.
  for (int i = 0; i < 210; ++i) {
    auto st =
        stock.CreateHistory(MakeMove(fmt::format("h{:03}", i), "s1", "p1",
                                     LocalTime(2025, 1, 1, 0, 0, 0).Add(Duration::Minutes(i))));
    ASSERT_TRUE(st) << st.error().Message();
  }
  // This movement is newer than all those of p1, so it must lead the full list and stay out of the
  // list of p1.
  ASSERT_TRUE(stock.CreateHistory(MakeMove("other", "s2", "p2", LocalTime(2025, 6, 1, 0, 0, 0))));

  struct Case {
    int64_t limit;
    size_t product_rows, all_rows;
  } cases[] = {{200, 200, 200}, {0, 0, 0}, {-1, 210, 211}, {500, 210, 211}};
  // Zero means no rows and a negative limit means no limit, as in SQLite's LIMIT. A limit of 500
  // just gives what there is: 210 for the product and 211 in all.
  for (const auto& c : cases) {
    auto one = stock.GetHistoryByProduct("p1", c.limit);
    ASSERT_TRUE(one) << one.error().Message();
    EXPECT_EQ(one->size(), c.product_rows) << c.limit;
    auto all = stock.GetAllHistory(c.limit);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), c.all_rows) << c.limit;
    // The lists are empty for limit 0, where front() would be undefined.
    if (!one->empty()) {
      EXPECT_EQ(one->front().id, "h209");
    }
    if (!all->empty()) {
      EXPECT_EQ(all->front().id, "other");
    }
  }
  auto one = stock.GetHistoryByProduct("p1", 1);
  ASSERT_TRUE(one);
  const StockHistory& h = one->front();
  EXPECT_EQ(h.stock_id, "s1");
  EXPECT_EQ(h.type, "adjustment");
  EXPECT_EQ(h.quantity, -2);
  EXPECT_EQ(h.stock_anterior, 10);
  EXPECT_EQ(h.stock_actual, 10);
  EXPECT_EQ(h.stock_posterior, 8);
  EXPECT_EQ(h.notes, "conteo");
}

TEST_F(StockRepositoryTest, HistoryNeedsAnExistingStockRow) {
  auto st = stock.CreateHistory(MakeMove("h1", "no-stock", "p1", LocalTime(2025, 1, 1, 0, 0, 0)));
  ASSERT_FALSE(st);
  EXPECT_TRUE(db::IsConstraintViolation(st.error())) << st.error().Message();
  EXPECT_EQ(Count("SELECT count(*) FROM stock_history"), 0);
}

TEST_F(StockRepositoryTest, NullableHistoryColumnsReadAsEmpty) {
  ASSERT_TRUE(stock.Upsert(MakeStock("s1", "p1", 1, LocalTime(2025, 1, 1, 0, 0, 0))));
  // The row is written by SQL so that the optional columns hold a real NULL. Reading must turn
  // these into an empty text and a zero time and not fail the whole list.
  Exec(
      "INSERT INTO stock_history (id, stock_id, product_id, type, quantity, reference_type, "
      "reference_id, notes, created_at) VALUES ('h1', 's1', 'p1', 'sale', -1, NULL, NULL, NULL, "
      "NULL)");
  auto got = stock.GetAllHistory(10);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->front().notes, "");
  EXPECT_TRUE(got->front().created_at.IsZero());
}

TEST_F(StockRepositoryTest, QueryFailuresAreWrapped) {
  // Only the history table goes away at first, so each history query fails on its own and must
  // name itself in the message.
  Exec("ALTER TABLE stock_history RENAME TO stock_history_gone");
  auto one = stock.GetHistoryByProduct("p1", 10);
  ASSERT_FALSE(one);
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // prefix and leaves the database's own text after it open.
  EXPECT_EQ(one.error().Message().rfind("querying stock history: ", 0), 0u);
  auto all = stock.GetAllHistory(10);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().Message().rfind("querying all stock history: ", 0), 0u);
  Exec("ALTER TABLE stock RENAME TO stock_gone");
  auto row = stock.GetByProductID("p1");
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().Message().rfind("querying stock: ", 0), 0u);
}

// ---- atomic changes ----

StockChange Sale(std::string product, int64_t units, Time at) {
  StockChange c;
  c.product_id = std::move(product);
  // Callers give the units sold as a positive number and the change carries them negative: 3 units
  // become -3. Tests that need another figure pass 0 and set the quantity afterwards.
  c.quantity = -units;
  c.type = std::string(domain::kStockMovementSale);
  c.reference_type = std::string(domain::kReferenceTypeSale);
  c.reference_id = "sale-1";
  c.at = at;
  return c;
}

TEST_F(StockRepositoryTest, ApplyChangeWritesRowAndMovementTogether) {
  const Time t0 = LocalTime(2025, 4, 1, 12, 0, 0);
  struct Case {
    std::string what;
    int64_t start;  // -1: no stock row
    int64_t change;
    int64_t after;
  } cases[] = {
      {"sale from stock", 10, -3, 7},
      {"sale past zero stops at zero", 2, -5, 0},
      {"adjustment up", 4, 6, 10},
      {"first change of a product without a row", -1, 5, 5},
      {"sale of a product without a row", -1, -2, 0},
  };
  for (const auto& c : cases) {
    // Movements refer to stock rows, so they are deleted first.
    Exec("DELETE FROM stock_history");
    Exec("DELETE FROM stock");
    if (c.start >= 0) {
      ASSERT_TRUE(stock.Upsert(MakeStock("s1", "p1", c.start, t0)));
    }
    // The change comes an hour after the row's creation, so the checks can tell a kept creation
    // time from a new update time.
    StockChange change = Sale("p1", 0, t0.Add(Duration::Hours(1)));
    change.quantity = c.change;
    change.notes = "Descuento base: 1";
    // This id is used only if the product has no row yet. In the cases with a starting row the
    // movement must point to "s1".
    change.new_stock_id = "fresh";
    auto h = stock.ApplyChange(change);
    ASSERT_TRUE(h) << c.what << ": " << h.error().Message();
    // A product without a row counts as having 0 before the change.
    const int64_t before = c.start < 0 ? 0 : c.start;
    // The movement keeps the quantity asked for even when the stock stops at zero. For 2 with a
    // change of -5 it records -5, 2 before and 0 after, so before plus quantity need not equal
    // after.
    EXPECT_EQ(h->quantity, c.change) << c.what;
    EXPECT_EQ(h->stock_anterior, before) << c.what;
    EXPECT_EQ(h->stock_actual, before) << c.what;
    EXPECT_EQ(h->stock_posterior, c.after) << c.what;
    EXPECT_EQ(h->stock_id, c.start < 0 ? "fresh" : "s1") << c.what;

    auto row = stock.GetByProductID("p1");
    ASSERT_TRUE(row && row->has_value()) << c.what;
    EXPECT_EQ((*row)->stock_fisico, c.after) << c.what;
    EXPECT_EQ((*row)->stock_logico, c.after) << c.what;
    EXPECT_EQ((*row)->created_at, c.start < 0 ? change.at : t0) << c.what;
    EXPECT_EQ((*row)->updated_at, change.at) << c.what;
    auto moves = stock.GetHistoryByProduct("p1", 10);
    ASSERT_TRUE(moves);
    ASSERT_EQ(moves->size(), 1u) << c.what;
    // No movement id was given in this test, so the id in the result must be the one the stored
    // movement really has.
    EXPECT_EQ(moves->front().id, h->id);
    EXPECT_EQ(moves->front().reference_id, "sale-1");
    EXPECT_EQ(moves->front().notes, "Descuento base: 1");
  }
}

TEST_F(StockRepositoryTest, FailedChangeLeavesNothingBehind) {
  const Time t0 = LocalTime(2025, 4, 1, 12, 0, 0);
  ASSERT_TRUE(stock.Upsert(MakeStock("s1", "p1", 10, t0)));
  StockChange first = Sale("p1", 1, t0);
  // A fixed movement id lets the next change collide with this one on purpose.
  first.movement_id = "m1";
  ASSERT_TRUE(stock.ApplyChange(first));

  // The movement fails after the row was written inside the transaction: both roll back.
  StockChange again = Sale("p1", 4, t0.Add(Duration::Minutes(1)));
  again.movement_id = "m1";
  auto dup = stock.ApplyChange(again);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(db::IsUniqueViolation(dup.error()));
  auto row = stock.GetByProductID("p1");
  ASSERT_TRUE(row && row->has_value());
  // The first sale left 9. Had the second one's row change survived, the figure would be 5 and the
  // update time a minute later.
  EXPECT_EQ((*row)->stock_fisico, 9);
  EXPECT_EQ((*row)->updated_at, t0);

  // A product that does not exist fails its foreign key and creates no stock row.
  auto ghost = stock.ApplyChange(Sale("ghost", 1, t0));
  ASSERT_FALSE(ghost);
  EXPECT_EQ(Count("SELECT count(*) FROM stock WHERE product_id = 'ghost'"), 0);

  // Figures that would overflow are refused.
  Exec("UPDATE stock SET stock_fisico = 9223372036854775807 WHERE id = 's1'");
  // The stored figure is the largest a signed 64-bit integer can hold, so adding even 1 has no
  // valid result.
  StockChange huge = Sale("p1", 0, t0);
  huge.quantity = 1;
  auto overflow = stock.ApplyChange(huge);
  ASSERT_FALSE(overflow);
  // The one movement left is m1: none of the three refused changes added its own.
  EXPECT_EQ(Count("SELECT count(*) FROM stock_history"), 1);
}

TEST_F(StockRepositoryTest, ConcurrentDeductionsLoseNoChange) {
  constexpr int kPerThread = 1000;
  // Two threads take 1000 units each, so 5000 ends at 3000. The start is high enough that the stop
  // at zero never comes into play, which would blur the sums below.
  ASSERT_TRUE(stock.Upsert(MakeStock("s1", "p1", 5000, LocalTime(2025, 1, 1, 0, 0, 0))));
  // The threads only count their failures in an atomic, and the test checks the total once all of
  // them have ended.
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  auto deduct = [&] {
    for (int i = 0; i < kPerThread; ++i)
      if (!stock.ApplyChange(Sale("p1", 1, Time::Now()))) ++failures;
  };
  // Reads go on at the same time and must never see a busy database.
  std::thread reader([&] {
    while (!done.load()) {
      if (!stock.GetByProductID("p1")) ++failures;
      if (!stock.GetHistoryByProduct("p1", 5)) ++failures;
    }
  });
  std::thread a(deduct), b(deduct);
  a.join();
  b.join();
  // The reader loops until this flag is set, so it must be set before the join or the join would
  // wait forever. Setting it after both writers end keeps reads going during all the deductions.
  done = true;
  reader.join();

  EXPECT_EQ(failures.load(), 0);
  auto row = stock.GetByProductID("p1");
  ASSERT_TRUE(row && row->has_value());
  EXPECT_EQ((*row)->stock_fisico, 5000 - 2 * kPerThread);
  EXPECT_EQ((*row)->stock_logico, 5000 - 2 * kPerThread);
  // Every movement saw the figure the previous one left: the chain has no gap and no repeat.
  auto moves = stock.GetAllHistory(-1);
  ASSERT_TRUE(moves);
  ASSERT_EQ(moves->size(), static_cast<size_t>(2 * kPerThread));
  // If two changes had started from the same figure, the set would hold fewer values than there
  // are movements. 2000 different values between 3001 and 5000 fill that range exactly.
  std::set<int64_t> before;
  for (const auto& m : *moves) {
    EXPECT_EQ(m.stock_posterior, m.stock_anterior - 1) << m.id;
    before.insert(m.stock_anterior);
  }
  EXPECT_EQ(before.size(), static_cast<size_t>(2 * kPerThread));
  // The last deduction goes from 3001 to 3000, so the lowest starting figure is one above the
  // final stock.
  EXPECT_EQ(*before.begin(), 5000 - 2 * kPerThread + 1);
  EXPECT_EQ(*before.rbegin(), 5000);
}

// ---- several changes at once ----

class StockChangesTest : public StockRepositoryTest {
 protected:
  // Both stock tables, every column, as text: the rows by product, the movements in the order
  // they were stored.
  std::string Stored() {
    // The inner SELECTs do the sorting and group_concat joins their rows into one text, so two
    // states can be compared as plain strings. Ordering movements by rowid makes the order of
    // storing part of the comparison.
    return Text(
               "SELECT group_concat(r, char(10)) FROM (SELECT id || ' ' || product_id || ' ' || "
               "stock_fisico || ' ' || stock_logico || ' ' || created_at || ' ' || updated_at "
               "AS r FROM stock ORDER BY product_id)") +
           "\n--\n" +
           Text(
               "SELECT group_concat(r, char(10)) FROM (SELECT id || ' ' || stock_id || ' ' || "
               "product_id || ' ' || type || ' ' || quantity || ' ' || stock_anterior || ' ' || "
               "stock_actual || ' ' || stock_posterior || ' ' || reference_type || ' ' || "
               "reference_id || ' ' || notes || ' ' || created_at AS r FROM stock_history "
               "ORDER BY rowid)");
  }
  // The changes inside one open transaction of a connection, as a sale's store makes them.
  std::vector<Result<StockHistory>> Together(const std::vector<StockChange>& changes) {
    // ApplyChanges works on the connection it is given and here runs within the caller's
    // transaction, so the lease has to be held until after the commit.
    auto lease = db_.Acquire();
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // The checks are therefore made with EXPECT, and the empty list returned makes the size check
    // in the test fail.
    EXPECT_TRUE(lease);
    if (!lease) return {};
    auto tx = (*lease)->Begin();
    EXPECT_TRUE(tx);
    if (!tx) return {};
    auto out = StockRepository::ApplyChanges(**lease, changes);
    // The commit is made even if some results are failures. A failed change must have undone only
    // its own writes and left the transaction usable for the others.
    EXPECT_TRUE(tx->Commit());
    return out;
  }
};

// The changes made together store exactly what they store one after the other: the same rows,
// movements, figures and failures, whatever fails among them.
TEST_F(StockChangesTest, TogetherTheyStoreWhatTheyStoreOneByOne) {
  const Time t0 = LocalTime(2025, 4, 1, 12, 0, 0);
  ASSERT_TRUE(ProductRepository(db_).Create(MakeProduct("p3", "c1", "Paleta")));
  // Both ids come from the short id, "a" giving m-a and s-a, so a case provokes a clash by using a
  // short id twice or by naming a stored one.
  auto change = [&](std::string product, int64_t quantity, int minute, std::string id) {
    StockChange c = Sale(std::move(product), 0, t0.Add(Duration::Minutes(minute)));
    c.quantity = quantity;
    c.notes = "nota " + id;
    c.movement_id = "m-" + id;
    c.new_stock_id = "s-" + id;
    return c;
  };
  struct Case {
    std::string what;
    std::vector<std::string> stored;  // the tables before the changes
    std::vector<StockChange> changes;
  };
  // Every stored row carries its own times: the second reset may fall in another second.
  const std::string p1_at_10 =
      "INSERT INTO stock (id, product_id, stock_fisico, stock_logico, created_at, updated_at) "
      "VALUES ('s1', 'p1', 10, 10, '2025-01-01 00:00:00', '2025-01-01 00:00:00')";
  // In the first case p1 goes 10, 7, 3, 0, while p2 starts without a row, stops at 0 and then
  // rises to 5. In the third, p1 reaches the largest 64-bit value, the next 1 is refused, and -6
  // counts from that largest value. In the fourth, "old" meets the stored m-old, so "b" still
  // starts from 10 and leaves 7, and the last change fails because it repeats the ids of the
  // first.
  const Case cases[] = {
      {"lines of one product follow each other; a product without a row gets one",
       {p1_at_10},
       {change("p1", -3, 1, "a"), change("p2", -2, 2, "b"), change("p1", -4, 3, "c"),
        change("p2", 5, 4, "d"), change("p1", -9, 5, "e"), change("p3", 1, 6, "f")}},
      {"a product missing from the catalogue is left out",
       {p1_at_10},
       {change("p1", -1, 1, "a"), change("ghost", -1, 2, "b"), change("p1", -1, 3, "c")}},
      {"a change out of range is left out and the next one starts where the last left",
       {"INSERT INTO stock (id, product_id, stock_fisico, stock_logico, created_at, updated_at) "
        "VALUES ('s1', 'p1', 9223372036854775806, 0, '2025-01-01 00:00:00', "
        "'2025-01-01 00:00:00')"},
       {change("p1", 1, 1, "a"), change("p1", 1, 2, "b"), change("p1", -6, 3, "c"),
        change("p2", -1, 4, "d")}},
      {"a movement the database refuses takes back its own row change alone",
       {p1_at_10,
        "INSERT INTO stock_history (id, stock_id, product_id, type, quantity) VALUES "
        "('m-old', 's1', 'p1', 'adjustment', 10)"},
       {change("p2", -1, 1, "a"), change("p1", -2, 2, "old"), change("p1", -3, 3, "b"),
        change("p3", 4, 4, "a")}},
      {"a stored row that cannot be read fails its product's changes only",
       {"INSERT INTO stock (id, product_id, stock_fisico, stock_logico, created_at, updated_at) "
        "VALUES ('s1', 'p1', 'diez', 0, '2025-01-01 00:00:00', '2025-01-01 00:00:00')"},
       {change("p1", -1, 1, "a"), change("p2", -1, 2, "b"), change("p1", -1, 3, "c")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both runs must start from identical tables, so the stored rows are written again by the same
    // SQL, with the movements deleted first because they refer to stock.
    auto reset = [&] {
      Exec("DELETE FROM stock_history");
      Exec("DELETE FROM stock");
      for (const std::string& sql : c.stored) Exec(sql);
    };
    reset();
    std::vector<bool> one_by_one;
    // Failures are expected in some cases, so the outcome of each change is only recorded here and
    // compared later.
    for (const StockChange& ch : c.changes) one_by_one.push_back(stock.ApplyChange(ch).has_value());
    const std::string want = Stored();
    reset();
    auto together = Together(c.changes);
    // There is one result for each change, failed ones included, in the order given. The loop
    // below relies on this to match them by index.
    ASSERT_EQ(together.size(), c.changes.size());
    for (size_t i = 0; i < together.size(); ++i) {
      EXPECT_EQ(together[i].has_value(), one_by_one[i]) << "change " << i;
      // A failed result holds no movement to look at.
      if (!together[i]) continue;
      EXPECT_EQ(together[i]->id, c.changes[i].movement_id);
      EXPECT_EQ(together[i]->quantity, c.changes[i].quantity);
    }
    EXPECT_EQ(Stored(), want);
    // At least one change must have succeeded, or the two runs could agree just because neither of
    // them stored anything.
    EXPECT_NE(std::count(one_by_one.begin(), one_by_one.end(), true), 0);
  }
}

}  // namespace
}  // namespace pos::sqlite
