/*
 * Exercises a surcharge repository over a table whose rows are told apart by SKU and size and hold
 * a price in cents. Each test starts from an emptied table, writes rows through the repository or
 * by direct SQL, and compares what the lookups, lists and deletes report. The size named factor
 * runs through the tests as a special case: it is stored and listed like the others, yet the size
 * lookup does not find it.
 */
#include "repository/sqlite/surcharge_repository.h"

#include <gtest/gtest.h>

#include "repository/sqlite/mt_fixture.h"

namespace pos::sqlite {
namespace {

using money::Amount;
using testing::MtFixture;

class SurchargeRepositoryTest : public MtFixture {
 protected:
  void SetUp() override {
    MtFixture::SetUp();
    // Start from an empty table; the upgrade seeds rows for one SKU.
    Exec("DELETE FROM icecream_surcharges");
  }
  // A failed write ends only this helper, not the calling test, so later expectations may fail as
  // a result; the first message names the row.
  void Put(const std::string& sku, const std::string& size, int64_t price) {
    auto st = repo.Upsert(sku, size, Amount(price));
    ASSERT_TRUE(st) << sku << "/" << size << ": " << st.error().Message();
  }
  IceCreamSurchargeRepository repo{db_};
};

TEST_F(SurchargeRepositoryTest, ListOrdersSizesWithinEachSku) {
  // The rows go in out of order, with A last, so returning them as inserted would not pass. SKUs
  // sort by name and sizes run simple, doble, triple, then the rest.
  Put("B", "factor", 100);
  Put("B", "triple", 3);
  Put("B", "mediano", 15);
  Put("B", "simple", 1);
  Put("B", "doble", 2);
  Put("A", "doble", 20);
  auto got = repo.List();
  ASSERT_TRUE(got) << got.error().Message();
  std::vector<std::string> seen;
  for (const auto& s : *got) seen.push_back(s.sku + "/" + s.size + "=" + s.price.String());
  EXPECT_EQ(seen, (std::vector<std::string>{"A/doble=0.20", "B/simple=0.01", "B/doble=0.02",
                                            "B/triple=0.03", "B/factor=1.00", "B/mediano=0.15"}));
  auto skus = repo.ListSKUs();
  ASSERT_TRUE(skus);
  // Compared as a set, so neither the order nor a repeated SKU is checked.
  EXPECT_EQ(std::set<std::string>(skus->begin(), skus->end()), (std::set<std::string>{"A", "B"}));
}

TEST_F(SurchargeRepositoryTest, SizeLookups) {
  Put("S1", "simple", 50000);
  Put("S1", "doble", 0);
  Put("S1", "factor", 3990);
  Put("S1", "togo_big", 90000);
  struct Case {
    std::string sku, size;
    int64_t price;
    bool found;
  } cases[] = {
      {"S1", "simple", 50000, true},   {"S1", "doble", 0, true},    // a 0 price still counts
      {"S1", "triple", 0, false},      {"S1", "factor", 0, false},  // factor is no size
      {"", "simple", 0, false},        {"S1", "", 0, false},       {"S1", "Simple", 0, false},
      {"S1", "togo_big", 90000, true}, {"s1", "simple", 0, false},
  };
  for (const auto& c : cases) {
    auto got = repo.GetSize(c.sku, c.size);
    ASSERT_TRUE(got) << c.sku << "/" << c.size;
    EXPECT_EQ(got->price, Amount(c.price)) << c.sku << "/" << c.size;
    EXPECT_EQ(got->found, c.found) << c.sku << "/" << c.size;
  }
  // Unlike GetSize, Get returns the factor price. It has no found flag, so an absent row and a
  // stored 0 both read as 0.
  auto plain = repo.Get("S1", "factor");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, Amount(3990));
  auto missing = repo.Get("S1", "triple");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, Amount(0));
}

TEST_F(SurchargeRepositoryTest, GetSizeWithoutSkuOrSizeNeverTouchesTheDatabase) {
  // With the table renamed, a query on it fails, so a successful answer below shows that none was
  // made.
  Exec("ALTER TABLE icecream_surcharges RENAME TO icecream_gone");
  for (auto [sku, size] : std::vector<std::pair<std::string, std::string>>{
           {"", "simple"}, {"S1", ""}, {"S1", "factor"}}) {
    auto got = repo.GetSize(sku, size);
    ASSERT_TRUE(got) << sku << "/" << size;
    EXPECT_FALSE(got->found);
  }
  // The counterpart: a complete key does reach the table and reports the error.
  EXPECT_FALSE(repo.GetSize("S1", "simple"));
}

TEST_F(SurchargeRepositoryTest, FactorPricesCountOnlyAboveZero) {
  Put("F1", "factor", 3990);
  Put("F0", "factor", 0);
  Put("Z", "simple", 100);
  auto f1 = repo.FactorBase("F1");
  ASSERT_TRUE(f1);
  EXPECT_TRUE(f1->found);
  EXPECT_EQ(f1->price, Amount(3990));
  // F0 has a factor row, but at 0 it answers exactly like a SKU with none.
  for (const std::string sku : {"F0", "Z", "nope"}) {
    auto got = repo.FactorBase(sku);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->found) << sku;
    EXPECT_EQ(got->price, Amount(0)) << sku;
  }
  auto factors = repo.FactorSKUs();
  ASSERT_TRUE(factors);
  EXPECT_EQ(*factors, (std::map<std::string, Amount>{{"F1", Amount(3990)}}));

  // For sizes a 0 price does count: F0 now joins Z, while F1, with only a factor row, stays out.
  Put("F0", "doble", 0);
  auto sized = repo.SizePricedSKUs();
  ASSERT_TRUE(sized);
  EXPECT_EQ(*sized, (std::set<std::string>{"F0", "Z"}));
}

TEST_F(SurchargeRepositoryTest, UpsertReplacesThePriceAndChecksTheSize) {
  // Written by hand to give the row old timestamps; the upsert must keep created_at and move
  // updated_at.
  Exec(
      "INSERT INTO icecream_surcharges (sku, size, price_cents, created_at, updated_at) "
      "VALUES ('S', 'simple', 1, '2020-01-01 00:00:00', '2020-01-01 00:00:00')");
  Put("S", "simple", 2);
  EXPECT_EQ(Count("SELECT price_cents FROM icecream_surcharges WHERE sku = 'S'"), 2);
  EXPECT_EQ(Text("SELECT created_at FROM icecream_surcharges WHERE sku = 'S'"),
            "2020-01-01 00:00:00");
  EXPECT_NE(Text("SELECT updated_at FROM icecream_surcharges WHERE sku = 'S'"),
            "2020-01-01 00:00:00");
  EXPECT_EQ(Count("SELECT count(*) FROM icecream_surcharges"), 1);

  // The refusal arrives as a constraint violation, and the existing row stays.
  auto bad = repo.Upsert("S", "grande", Amount(5));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(db::IsConstraintViolation(bad.error())) << bad.error().Message();
  EXPECT_EQ(Count("SELECT count(*) FROM icecream_surcharges"), 1);

  ASSERT_TRUE(repo.Delete("S", "simple"));
  // Deleting an absent row succeeds too.
  ASSERT_TRUE(repo.Delete("S", "simple"));
  EXPECT_EQ(Count("SELECT count(*) FROM icecream_surcharges"), 0);
}

}  // namespace
}  // namespace pos::sqlite
