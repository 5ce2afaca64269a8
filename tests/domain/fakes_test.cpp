// The in-memory repositories stand in for the database in service tests; these checks keep them
// honest on the contract that services rely on most: missing rows and failures.
#include <gtest/gtest.h>

#include "domain/fakes/cashier_repository.h"
#include "domain/fakes/catalog_repositories.h"
#include "domain/fakes/promotion_repository.h"
#include "domain/fakes/sale_repository.h"

namespace pos::domain::fakes {
namespace {

// Covers both routes to the error: the shared Lookup and the hand-written scans. The stores are
// empty, so any id, name or code is missing.
TEST(Fakes, MissingRowsGiveTheNoRowError) {
  FakeProductRepository products;
  FakeCategoryRepository categories;
  FakeCashierRepository cashiers;
  FakePromotionRepository promotions;
  FakeSaleRepository sales;
  EXPECT_TRUE(products.GetByID("x").error().Is(ErrNoRows()));
  EXPECT_TRUE(products.GetByBarcode("x").error().Is(ErrNoRows()));
  EXPECT_TRUE(categories.GetByID("x").error().Is(ErrNoRows()));
  EXPECT_TRUE(cashiers.GetByName("x").error().Is(ErrNoRows()));
  EXPECT_TRUE(cashiers.ValidatePIN("x", "1").error().Is(ErrNoRows()));
  EXPECT_TRUE(promotions.GetByCode("x").error().Is(ErrNoRows()));
  EXPECT_TRUE(sales.GetByID("x").error().Is(ErrNoRows()));
}

// Three products share a category and differ in category order and active flag, which lets one
// data set check filtering, ordering and deletion.
TEST(Fakes, ProductReadsFollowActiveFlagAndCategoryOrder) {
  FakeProductRepository repo;
  auto make = [](std::string id, int64_t cat_sort, bool active) {
    Product p;
    p.id = id;
    p.name = "Cono " + id;
    p.category_id = "c1";
    p.barcode = "bc-" + id;
    p.category_sort_order = cat_sort;
    p.is_active = active;
    return p;
  };
  // "a" is stored first but has the higher category order, so finding "b" in front proves that the
  // list was sorted.
  repo.rows = {make("a", 2, true), make("b", 1, true), make("c", 0, false)};
  auto list = repo.GetByCategory("c1");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "b");
  EXPECT_TRUE(repo.GetByBarcode("bc-c").error().Is(ErrNoRows()));  // inactive
  EXPECT_TRUE(repo.GetByID("c"));                                  // active or not
  // Switches "a" off. With "c" inactive from the start, only "b" is left for the two reads below.
  ASSERT_TRUE(repo.Delete("a"));
  EXPECT_EQ(repo.GetAll()->size(), 1u);
  // The upper-case text matches "Cono b" because both sides are folded.
  EXPECT_EQ(repo.Search("CONO")->size(), 1u);
}

// Sets an error, tries a write, then clears the error to see what was stored.
TEST(Fakes, InjectedFailureIsReturnedUnchanged) {
  FakeSaleRepository sales;
  Error boom("disk I/O error");
  sales.FailWith(boom);
  Sale s;
  s.id = "s1";
  auto st = sales.Create(s);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(boom));
  sales.FailWith(std::nullopt);
  // An empty list shows that the failed Create did not add the sale.
  EXPECT_TRUE(sales.GetRecent(10)->empty());
}

// One recorded use must show up both in the customer's count and in the promotion's own total.
TEST(Fakes, PromotionUsage) {
  FakePromotionRepository repo;
  Promotion p;
  p.id = "p1";
  repo.rows = {p};
  ASSERT_TRUE(repo.RecordCustomerUsage("p1", "cu1", "s1"));
  EXPECT_EQ(*repo.CountCustomerUsage("p1", "cu1"), 1);
  // Without a customer the count is 0, although a use is on record.
  EXPECT_EQ(*repo.CountCustomerUsage("p1", ""), 0);
  EXPECT_EQ(repo.GetByID("p1")->usage_count, 1);
}

}  // namespace
}  // namespace pos::domain::fakes
