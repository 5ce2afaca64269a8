// Promotions across both databases: rules and counters in master data, applied discounts and
// customer uses in the transaction database.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "domain/errors.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/tx_fixture.h"

namespace pos::sqlite::txtest {
namespace {

// Runs PromotionRepository against the two databases held by the base fixture, mt_db_ for the
// rules and their counters and tx_db_ for what sales did with them. Tests write through the
// repository and read back through it or with plain SQL, so both the stored form and the mapped
// form are checked. Plain SQL also sets up states that a Promotion cannot express, such as NULL
// columns and flags other than 0 or 1. State lives in the databases, so a repository can be built
// whenever one is needed.
class PromotionRepoTest : public TxRepoTest {
 protected:
  PromotionRepository Repo() { return PromotionRepository(mt_db_, tx_db_); }

  // Reads the counter straight from the table, so a check does not depend on the repository's own
  // mapping. A failed query marks the test as failed and yields -1, which matches none of the
  // counts expected here.
  int64_t UsageCount(const std::string& id) {
    auto n = mt_db_.QueryInt("SELECT usage_count FROM promotions WHERE id = ?", id);
    EXPECT_TRUE(n) << n.error().Message();
    return n.value_or(-1);
  }

  // Keeps the order of the list, so comparing the result checks the sorting as well as the
  // membership.
  static std::vector<std::string> Ids(const std::vector<domain::Promotion>& list) {
    std::vector<std::string> ids;
    for (const auto& p : list) ids.push_back(p.id);
    return ids;
  }
};

TEST_F(PromotionRepoTest, CreateThenGetByIDGivesEveryFieldBack) {
  auto repo = Repo();
  domain::Promotion p = MakePromotion("p1", "Diez", 5);
  ASSERT_TRUE(repo.Create(p));
  auto got = repo.GetByID("p1");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(JSONOf(*got), JSONOf(p));

  // An unknown id is reported as the ErrNoRows error, not as an empty promotion.
  auto missing = repo.GetByID("nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(domain::ErrNoRows()));
}

TEST_F(PromotionRepoTest, ZeroValidityBoundsAreStoredAsNullAndReadBackUnbounded) {
  auto repo = Repo();
  domain::Promotion p = MakePromotion("p1", "Sin fechas", 5);
  p.valid_from = Time{};
  p.valid_until = Time{};
  ASSERT_TRUE(repo.Create(p));
  EXPECT_EQ(*mt_db_.QueryInt("SELECT COUNT(*) FROM promotions WHERE valid_from IS NULL AND "
                             "valid_until IS NULL"),
            1);
  auto got = repo.GetByID("p1");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(got->valid_from.IsZero());
  EXPECT_TRUE(got->valid_until.IsZero());

  // Update writes them the same way.
  p.valid_until = At(1000, 0);
  // One bound is now set and the other is still zero, which shows that each is turned into NULL on
  // its own.
  ASSERT_TRUE(repo.Update(p));
  got = repo.GetByID("p1");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->valid_from.IsZero());
  EXPECT_EQ(got->valid_until, At(1000, 0));
}

// Creates a good row for each case, sets a single column to NULL and checks which reads still
// succeed. A strict column makes the whole read fail, and for GetAll that means one bad row fails
// the list.
TEST_F(PromotionRepoTest, NullColumnsFollowTheReadingRules) {
  struct Case {
    std::string column;
    bool read_ok;
  };
  const std::vector<Case> cases = {
      // A validity bound of NULL is no bound: it must never stop a checkout.
      {"valid_from", true},
      {"valid_until", true},
      // Columns older files got from an upgrade.
      {"usage_limit", true},
      {"usage_limit_per_customer", true},
      {"usage_count", true},
      {"exclude_with", true},
      {"require_vip", true},
      {"apply_mode", true},
      {"exclude_addons", true},
      {"applies_to", true},
      // Everything else is strict.
      {"promo_code", false},
      {"value", false},
      {"is_active", false},
      {"stackable", false},
      {"created_at", false},
  };
  auto repo = Repo();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    // Each case reuses the id p1, so the previous row has to go first. It also leaves a single row
    // for the UPDATE below, which has no WHERE.
    Exec(mt_db_, "DELETE FROM promotions");
    domain::Promotion p = MakePromotion("p1", "Uno", 5);
    p.promo_code = "ABC";
    ASSERT_TRUE(repo.Create(p));
    Exec(mt_db_, "UPDATE promotions SET " + c.column + " = NULL");
    // is_active NULL leaves the row out of the active reads: check the full list.
    EXPECT_EQ(bool(repo.GetAll()), c.read_ok);
    EXPECT_EQ(bool(repo.GetByID("p1")), c.read_ok);
    // These two columns also decide which rows are selected. A NULL there keeps the row from being
    // found at all, so the outcome would say nothing about how the column is read.
    if (c.column != "is_active" && c.column != "promo_code") {
      EXPECT_EQ(bool(repo.GetActive()), c.read_ok);
      EXPECT_EQ(bool(repo.GetByCode("ABC")), c.read_ok);
    }
    // A strict column leaves no promotion to look into, and the checks below dereference the
    // result.
    if (!c.read_ok) continue;
    auto got = repo.GetByID("p1");
    if (c.column == "valid_from") {
      EXPECT_TRUE(got->valid_from.IsZero());
      // The other bound keeps its value, so a NULL opens only its own end of the period.
      EXPECT_FALSE(got->valid_until.IsZero());
    }
    if (c.column == "usage_count") {
      EXPECT_EQ(got->usage_count, 0);
    }
    if (c.column == "require_vip") {
      EXPECT_FALSE(got->require_vip);
    }
    if (c.column == "apply_mode") {
      EXPECT_EQ(got->apply_mode, "");
    }
  }
}

// The values 2 and -1 read as false and only 1 reads as true. A plain nonzero test would turn all
// three flags on.
TEST_F(PromotionRepoTest, FlagsAreSetOnlyWhenTheyHoldExactlyOne) {
  auto repo = Repo();
  ASSERT_TRUE(repo.Create(MakePromotion("p1", "Uno", 5)));
  Exec(mt_db_, "UPDATE promotions SET stackable = 2, require_vip = -1, exclude_addons = 1");
  auto got = repo.GetByID("p1");
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->stackable);
  EXPECT_FALSE(got->require_vip);
  EXPECT_TRUE(got->exclude_addons);
}

// Higher priority comes first in both lists, but ties break differently: GetAll goes by name and
// GetActive by id. The two promotions with priority 5 have names and ids in opposite order, so A
// (id-2) precedes B (id-1) in the first list and follows it in the second.
TEST_F(PromotionRepoTest, ListsAreOrderedByPriorityThenIdOrName) {
  auto repo = Repo();
  ASSERT_TRUE(repo.Create(MakePromotion("id-1", "B", 5)));
  ASSERT_TRUE(repo.Create(MakePromotion("id-2", "A", 5)));
  ASSERT_TRUE(repo.Create(MakePromotion("id-3", "Z", 9)));
  // Its priority of 20 puts it at the head of GetAll, so its absence from GetActive comes from the
  // flag alone.
  domain::Promotion inactive = MakePromotion("id-0", "C", 20);
  inactive.is_active = false;
  ASSERT_TRUE(repo.Create(inactive));

  auto all = repo.GetAll();
  ASSERT_TRUE(all);
  EXPECT_EQ(Ids(*all), (std::vector<std::string>{"id-0", "id-3", "id-2", "id-1"}));
  auto active = repo.GetActive();
  ASSERT_TRUE(active);
  EXPECT_EQ(Ids(*active), (std::vector<std::string>{"id-3", "id-1", "id-2"}));
}

TEST_F(PromotionRepoTest, GetByCodeFindsOnlyActivePromotionsBlanksAndCaseAside) {
  auto repo = Repo();
  domain::Promotion active = MakePromotion("p1", "Activa", 5);
  active.promo_code = "BIENVENIDA";
  domain::Promotion inactive = MakePromotion("p2", "Inactiva", 5);
  inactive.promo_code = "VERANO";
  inactive.is_active = false;
  domain::Promotion spaced = MakePromotion("p3", "Con blancos", 5);
  // Blanks and mixed case on the stored side show that the column is normalized for the comparison
  // too, not just the code typed in: both WALK10 and walk10 must find it.
  spaced.promo_code = " Walk10 ";
  domain::Promotion blank = MakePromotion("p4", "Sin código", 5);
  ASSERT_TRUE(repo.Create(active));
  ASSERT_TRUE(repo.Create(inactive));
  ASSERT_TRUE(repo.Create(spaced));
  ASSERT_TRUE(repo.Create(blank));

  struct Case {
    std::string code;
    std::string want;  // empty: no row
  };
  // Surrounding blanks, a tab included, are ignored, but a shortened code does not match. An
  // inactive promotion's code and a blank code both give ErrNoRows.
  for (const Case& c : {Case{"BIENVENIDA", "p1"}, Case{"bienvenida", "p1"},
                        Case{"  Bienvenida\t", "p1"}, Case{"WALK10", "p3"}, Case{"walk10", "p3"},
                        Case{"BIENVENID", ""}, Case{"VERANO", ""}, Case{"", ""}, Case{"  ", ""}}) {
    SCOPED_TRACE(c.code);
    auto got = repo.GetByCode(c.code);
    if (c.want.empty()) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(domain::ErrNoRows()));
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->id, c.want);
    }
  }
}

// Update is offered a new count and a new creation time and must ignore both: the stored count
// stays 7, not 0. This keeps an edit of the rule from wiping out uses already counted.
TEST_F(PromotionRepoTest, UpdateChangesTheRuleButKeepsItsCountAndCreationTime) {
  auto repo = Repo();
  domain::Promotion p = MakePromotion("p1", "Original", 5);
  p.usage_count = 7;
  ASSERT_TRUE(repo.Create(p));

  domain::Promotion changed = MakePromotion("p1", "Cambiada", 50);
  changed.type = domain::kPromotionFixedAmount;
  changed.is_active = false;
  changed.stackable = false;
  changed.require_vip = false;
  changed.usage_limit = 3;
  changed.usage_count = 0;
  changed.created_at = At(12345);
  changed.updated_at = At(12345);
  changed.applies_to = "cart";
  ASSERT_TRUE(repo.Update(changed));
  // Updating an id that does not exist succeeds, so callers cannot use the result to learn whether
  // a row was changed.
  ASSERT_TRUE(repo.Update(MakePromotion("no-such", "x", 1)));

  auto got = repo.GetByID("p1");
  ASSERT_TRUE(got) << got.error().Message();
  domain::Promotion want = changed;
  want.usage_count = 7;
  want.created_at = p.created_at;
  // The value passed in is not the one stored and cannot be known beforehand, so it is copied from
  // the result. The last check then requires it to be later than the original time.
  want.updated_at = got->updated_at;  // the database's clock
  EXPECT_EQ(JSONOf(*got), JSONOf(want));
  EXPECT_GT(got->updated_at, p.updated_at);
}

TEST_F(PromotionRepoTest, DeleteRemovesTheRuleButNotItsHistory) {
  auto repo = Repo();
  ASSERT_TRUE(repo.Create(MakePromotion("p1", "Uno", 5)));
  domain::AppliedPromotion a = MakeApplied("a1", "sale-1", "");
  a.promotion_id = "p1";
  // The applied row names sale-1 and that sale names the shift, so both are inserted first, the
  // shift before the sale.
  Exec(tx_db_,
       "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh', 't', 'c'); "
       "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number) VALUES "
       "('sale-1', 't', 'sh', 'c', 1)");
  ASSERT_TRUE(repo.SaveApplied({a}));
  ASSERT_TRUE(repo.RecordCustomerUsage("p1", "cust", "sale-1"));
  ASSERT_TRUE(repo.Delete("p1"));
  // Deleting an id that is already gone is not an error.
  ASSERT_TRUE(repo.Delete("p1"));
  EXPECT_EQ(Count(mt_db_, "promotions"), 0);
  EXPECT_EQ(Count(tx_db_, "applied_promotions"), 1);
  EXPECT_EQ(Count(tx_db_, "promotion_usages"), 1);
}

// Starts at the limit, with 1 use of 1, and the increment must still go through. The count is then
// set to NULL, and the next increment gives 1, so NULL counts as 0.
TEST_F(PromotionRepoTest, IncrementUsageCountsWhateverTheLimit) {
  auto repo = Repo();
  domain::Promotion p = MakePromotion("p1", "Uno", 5);
  p.usage_limit = 1;
  p.usage_count = 1;
  ASSERT_TRUE(repo.Create(p));
  ASSERT_TRUE(repo.IncrementUsage("p1"));
  Exec(mt_db_, "UPDATE promotions SET usage_count = NULL");
  ASSERT_TRUE(repo.IncrementUsage("p1"));
  EXPECT_EQ(UsageCount("p1"), 1);
  ASSERT_TRUE(repo.IncrementUsage("no-such"));
}

// The result has two layers: an error if the call failed, otherwise whether the use was counted. A
// limit of 3 lets a count of 2 become 3, then refuses and leaves the count alone. Zero, negative
// and NULL limits all mean unlimited.
TEST_F(PromotionRepoTest, TryIncrementUsageStopsAtTheLimit) {
  struct Case {
    std::string name;
    std::optional<int64_t> limit;  // nullopt: NULL column
    int64_t count;
    bool want_counted;
    int64_t want_count;
  };
  const std::vector<Case> cases = {
      {"no limit", 0, 41, true, 42},
      {"negative limit is no limit", -1, 41, true, 42},
      {"null limit is no limit", std::nullopt, 41, true, 42},
      {"below the limit", 3, 2, true, 3},
      {"at the limit", 3, 3, false, 3},
      {"past the limit", 3, 5, false, 5},
  };
  auto repo = Repo();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec(mt_db_, "DELETE FROM promotions");
    domain::Promotion p = MakePromotion("p1", "Uno", 5);
    p.usage_limit = c.limit.value_or(0);
    p.usage_count = c.count;
    ASSERT_TRUE(repo.Create(p));
    // A Promotion holds a plain number for the limit, so the NULL has to be written with SQL after
    // the row is created.
    if (!c.limit) Exec(mt_db_, "UPDATE promotions SET usage_limit = NULL");
    auto counted = repo.TryIncrementUsage("p1");
    ASSERT_TRUE(counted) << counted.error().Message();
    EXPECT_EQ(*counted, c.want_counted);
    EXPECT_EQ(UsageCount("p1"), c.want_count);
  }
  // An unknown id gives false without an error, the same answer as a limit already reached.
  auto missing = repo.TryIncrementUsage("no-such");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// Four threads make 10 attempts each, 40 in all against a limit of 25, so exactly 25 must be
// counted and 15 refused. This holds only if testing the limit and raising the count are one step.
// If they were separate, two threads could both see 24 and both count.
TEST_F(PromotionRepoTest, ConcurrentSalesNeverCountPastTheLimit) {
  auto repo = Repo();
  domain::Promotion p = MakePromotion("p1", "Limitada", 5);
  p.usage_limit = 25;
  p.usage_count = 0;
  ASSERT_TRUE(repo.Create(p));

  std::atomic<int> counted{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread has its own repository over the shared databases, so the limit cannot rest on
      // state kept inside one repository object.
      PromotionRepository own(mt_db_, tx_db_);
      for (int i = 0; i < 10; ++i) {
        auto r = own.TryIncrementUsage("p1");
        if (!r) {
          // Contention between threads must not surface as an error. The total of failures is
          // checked after the join, where it has to be zero.
          failed++;
        } else if (*r) {
          counted++;
        }
      }
    });
  }
  // The threads hold references to the locals above, so they must finish before the totals are
  // read and before the test returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(counted.load(), 25);
  EXPECT_EQ(UsageCount("p1"), 25);
}

// One call both stores a use in the transaction database and raises usage_count in master data.
// The count starts at 0, so three recorded sales must bring it to 3.
TEST_F(PromotionRepoTest, CustomerUsageIsRecordedOncePerSaleAndCounted) {
  auto repo = Repo();
  domain::Promotion p = MakePromotion("p1", "Uno", 5);
  p.usage_count = 0;
  ASSERT_TRUE(repo.Create(p));

  ASSERT_TRUE(repo.RecordCustomerUsage("p1", "cust-1", "sale-1"));
  ASSERT_TRUE(repo.RecordCustomerUsage("p1", "cust-1", "sale-2"));
  // A sale without a customer still counts towards the promotion's total, though
  // CountCustomerUsage reports 0 for an empty customer.
  ASSERT_TRUE(repo.RecordCustomerUsage("p1", "", "sale-3"));
  EXPECT_EQ(UsageCount("p1"), 3);
  auto id = tx_db_.WithConn([](db::Conn& c) {
    return c.QueryText("SELECT id FROM promotion_usages WHERE sale_id = 'sale-1'");
  });
  ASSERT_TRUE(id);
  // The id is built from the sale and the promotion, so recording the same pair again collides
  // with the existing row.
  EXPECT_EQ(*id, "sale-1:p1");

  // The same promotion twice for one sale fails on the key and raises no counter.
  EXPECT_FALSE(repo.RecordCustomerUsage("p1", "cust-1", "sale-1"));
  EXPECT_EQ(UsageCount("p1"), 3);

  struct Case {
    std::string promotion, customer;
    int64_t want;
  };
  // The customer cust-1 has sale-1 and sale-2, hence 2. A customer or promotion with no recorded
  // uses gives 0, not an error.
  for (const Case& c : {Case{"p1", "cust-1", 2}, Case{"p1", "", 0}, Case{"p1", "cust-2", 0},
                        Case{"p2", "cust-1", 0}}) {
    SCOPED_TRACE(c.promotion + "/" + c.customer);
    auto n = repo.CountCustomerUsage(c.promotion, c.customer);
    ASSERT_TRUE(n) << n.error().Message();
    EXPECT_EQ(*n, c.want);
  }
}

TEST_F(PromotionRepoTest, SaveAppliedStoresAllOrNone) {
  Exec(tx_db_,
       "INSERT INTO shifts (id, terminal_id, cashier_id) VALUES ('sh', 't', 'c'); "
       "INSERT INTO sales (id, terminal_id, shift_id, cashier_id, folio_number) VALUES "
       "('sale-1', 't', 'sh', 'c', 1)");
  auto repo = Repo();
  // An empty list never reaches the database.
  PromotionRepository no_db{db::MtDB{}, db::TxDB{}};
  EXPECT_TRUE(no_db.SaveApplied({}));

  // The second of three inserts is made to fail, so a1 has already been written by then and must
  // be undone for the table to end up empty.
  FailInsertsWhen(tx_db_, "applied_promotions", "NEW.id = 'bad'");
  auto st = repo.SaveApplied({MakeApplied("a1", "sale-1", ""), MakeApplied("bad", "sale-1", ""),
                              MakeApplied("a3", "sale-1", "")});
  ASSERT_FALSE(st);
  EXPECT_EQ(Count(tx_db_, "applied_promotions"), 0);

  // The id a1 is used again here, which works only because the failed batch left nothing behind.
  // An empty sale item is stored as NULL and line-9 as given, so exactly one row has NULL.
  std::vector<domain::AppliedPromotion> applied = {MakeApplied("a1", "sale-1", ""),
                                                   MakeApplied("a2", "sale-1", "line-9")};
  ASSERT_TRUE(repo.SaveApplied(applied));
  EXPECT_EQ(*tx_db_.QueryInt("SELECT COUNT(*) FROM applied_promotions WHERE sale_item_id IS NULL"),
            1);
  auto got = ReadApplied(tx_db_, "sale-1");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(JSONOf(got[0]), JSONOf(applied[0]));
  EXPECT_EQ(JSONOf(got[1]), JSONOf(applied[1]));
}

TEST_F(PromotionRepoTest, ReplaceAllSwapsEveryPromotionOrNone) {
  auto repo = Repo();
  ASSERT_TRUE(repo.Create(MakePromotion("old-1", "Vieja 1", 5)));
  ASSERT_TRUE(repo.Create(MakePromotion("old-2", "Vieja 2", 5)));

  // The third record repeats an id: nothing changes.
  std::vector<domain::Promotion> broken = {MakePromotion("new-1", "Nueva 1", 1),
                                           MakePromotion("new-2", "Nueva 2", 1),
                                           MakePromotion("new-1", "Nueva \"3\"", 1)};
  auto failed = repo.ReplaceAll(broken);
  ASSERT_FALSE(failed);
  // The error names the promotion that could not be created, in quotes, with the quotes inside its
  // name escaped by backslashes.
  EXPECT_TRUE(failed.error().Message().starts_with("creating promotion \"Nueva \\\"3\\\"\": "))
      << failed.error().Message();
  auto all = repo.GetAll();
  ASSERT_TRUE(all);
  // The first two new records had nothing wrong with them, yet neither remains, and both old
  // promotions are back in place.
  EXPECT_EQ(Ids(*all), (std::vector<std::string>{"old-1", "old-2"}));

  std::vector<domain::Promotion> fresh = {MakePromotion("new-1", "Nueva 1", 1),
                                          MakePromotion("new-2", "Nueva 2", 2)};
  auto deleted = repo.ReplaceAll(fresh);
  ASSERT_TRUE(deleted) << deleted.error().Message();
  // On success the result is the number of promotions removed, not the number inserted. Both
  // happen to be 2 here, but the empty replacement below tells them apart.
  EXPECT_EQ(*deleted, 2);
  all = repo.GetAll();
  ASSERT_TRUE(all);
  ASSERT_EQ(Ids(*all), (std::vector<std::string>{"new-2", "new-1"}));
  EXPECT_EQ(JSONOf((*all)[0]), JSONOf(fresh[1]));

  // An empty list is a real replacement: it clears the table and reports the 2 rows removed.
  auto again = repo.ReplaceAll({});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 2);
  EXPECT_EQ(Count(mt_db_, "promotions"), 0);
}

}  // namespace
}  // namespace pos::sqlite::txtest
