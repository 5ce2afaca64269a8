// Stock through the administration service: the clamp at 0, the movement figures, and
// concurrent changes of one product that must all count.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/db/conn.h"
#include "service/admin/admin_fixture.h"

namespace pos::service::testing {
namespace {

// Drives stock changes and reads through the admin service, then checks the outcome both with the
// service's getters and with direct SQL on the master database. Setup leaves one category and
// products p1 to p3 with no stock row, a starting point that the read test relies on. Expected
// history entries are written as Movement values and compared field by field with ExpectMovement.
class StockTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    AddCategory("cat", "Helados");
    for (const char* id : {"p1", "p2", "p3"}) AddProduct(id, "cat", std::string("SKU-") + id);
  }
};

// Quantity is the signed change asked for, even when the clamp cuts it short, so before + quantity
// need not equal after. Current holds the same figure as before in the cases below, not the
// resulting stock: 4 minus 10 is recorded as quantity -10, before 4, current 4, after 0.
struct Movement {
  const char* type;
  int64_t quantity, before, current, after;
  const char* reference_type;
  const char* reference_id;
  const char* notes;
};

void ExpectMovement(const domain::StockHistory& h, const Movement& want) {
  EXPECT_EQ(h.type, want.type);
  EXPECT_EQ(h.quantity, want.quantity);
  EXPECT_EQ(h.stock_anterior, want.before);
  EXPECT_EQ(h.stock_actual, want.current);
  EXPECT_EQ(h.stock_posterior, want.after);
  EXPECT_EQ(h.reference_type, want.reference_type);
  EXPECT_EQ(h.reference_id, want.reference_id);
  EXPECT_EQ(h.notes, want.notes);
}

TEST_F(StockTest, AdjustmentsClampAtZeroAndRecordTheChangeAsked) {
  struct Case {
    const char* name;
    std::vector<int64_t> steps;  // applied in order; the last one is checked
    int64_t want_stock;
    Movement want;
  };
  const Case cases[] = {
      {"4 minus 10 stops at 0", {4, -10}, 0, {"adjustment", -10, 4, 4, 0, "", "", "conteo"}},
      {"first adjustment creates the row", {5}, 5, {"adjustment", 5, 0, 0, 5, "", "", "conteo"}},
      {"from 0 down stays 0", {-1}, 0, {"adjustment", -1, 0, 0, 0, "", "", "conteo"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh product per case keeps its stock and history free of the other cases' steps.
    const std::string product = "px" + std::to_string(++n);
    AddProduct(product, "cat", product);
    for (int64_t q : c.steps)
      POS_ASSERT_OK(admin_->AdjustStock(product, q, "adjustment", "conteo"));
    auto stock = Must(admin_->GetStock(product));
    EXPECT_EQ(stock.stock_fisico, c.want_stock) << c.name;
    EXPECT_EQ(stock.stock_logico, c.want_stock) << c.name;
    auto history = Must(admin_->GetStockHistory(product));
    // Each step leaves one row, even -1 on an empty stock, which moves nothing. This has to be an
    // ASSERT because front() on an empty history is undefined.
    ASSERT_EQ(history.size(), c.steps.size()) << c.name;
    SCOPED_TRACE(c.name);
    // History comes newest first, so front() is the last step: -10 in the first case, not 4.
    ExpectMovement(history.front(), c.want);
    EXPECT_EQ(history.front().stock_id, stock.id);
  }
  // A product that does not exist is refused by the database and leaves nothing behind.
  EXPECT_FALSE(admin_->AdjustStock("ghost", 3, "adjustment", ""));
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM stock WHERE product_id = 'ghost'"), 0);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM stock_history WHERE product_id = 'ghost'"), 0);
}

TEST_F(StockTest, ConcurrentAdjustmentsOfOneProductAreNeverLost) {
  constexpr int kThreads = 8, kEach = 1000;
  // One slot per thread, read only after the joins, so the errors need no lock.
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the thread
    // runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Half the threads record purchases, half adjustments: one rule for both.
        Status st = admin_->AdjustStock("p1", 2, (t % 2 == 0) ? "adjustment" : "purchase", "");
        if (!st && errors[t].empty()) errors[t] = st.error().Message();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(Must(admin_->GetStock("p1")).stock_fisico, 2 * kThreads * kEach);
  // Applied one after the other: every movement starts where another ended.
  auto befores = Must(mt_.QueryList(
      "SELECT stock_anterior FROM stock_history WHERE product_id = 'p1' ORDER BY stock_anterior",
      [](db::Row& r) { return r.Int(0); }));
  ASSERT_EQ(befores.size(), static_cast<size_t>(kThreads * kEach));
  // Sorted, the starting figures must be 0, 2, 4 up to 15998. Two changes that both read 10 would
  // show 10 twice and break the sequence at that point.
  for (size_t i = 0; i < befores.size(); ++i) ASSERT_EQ(befores[i], static_cast<int64_t>(2 * i));
}

TEST_F(StockTest, ReadsWriteNothing) {
  // With no row the service answers with a zero stock that carries the product id and an empty row
  // id; the count below proves that the read did not insert one.
  auto none = Must(admin_->GetStock("p1"));
  EXPECT_EQ(none.product_id, "p1");
  EXPECT_EQ(none.id, "");
  EXPECT_EQ(none.stock_fisico, 0);
  EXPECT_EQ(Count(mt_, "SELECT COUNT(*) FROM stock"), 0);

  Exec(mt_, "UPDATE products SET is_active = 0 WHERE id = 'p2'");
  POS_ASSERT_OK(admin_->AdjustStock("p3", 7, "purchase", "factura 12"));
  auto all = Must(admin_->GetAllStock());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.at("p2").product_id, "p2");  // inactive, no row
  EXPECT_EQ(all.at("p3").stock_fisico, 7);

  // The product history keeps the newest 200, all products the newest 500.
  Exec(mt_, "INSERT INTO stock (id, product_id) VALUES ('st1', 'p1')");
  // 600 rows exceed both limits. Each is a minute later than the one before and its quantity
  // equals its number, so quantity 600 at the front identifies the newest.
  Exec(mt_,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
       "INSERT INTO stock_history (id, stock_id, product_id, type, quantity, created_at) "
       "SELECT 'h' || i, 'st1', 'p1', 'adjustment', i, "
       "datetime('2026-01-01', '+' || i || ' minutes') FROM n");
  auto mine = Must(admin_->GetStockHistory("p1"));
  ASSERT_EQ(mine.size(), 200u);
  EXPECT_EQ(mine.front().quantity, 600);
  EXPECT_EQ(Must(admin_->GetAllStockHistory()).size(), 500u);
}

TEST_F(StockTest, PriceChangeKeepsEverythingElse) {
  // Price and cost differ so that swapping them would be noticed.
  POS_ASSERT_OK(admin_->UpdatePrice("p1", money::Amount(250000), money::Amount(120000)));
  auto p = Must(admin_->GetProduct("p1"));
  EXPECT_EQ(p.price, money::Amount(250000));
  EXPECT_EQ(p.cost, money::Amount(120000));
  EXPECT_EQ(p.sku, "SKU-p1");
  EXPECT_EQ(p.sort_order, 7);
  // An SQL UPDATE that matches no row still succeeds, so an unknown product has to be reported as
  // a failure explicitly.
  EXPECT_FALSE(admin_->UpdatePrice("ghost", money::Amount(1), money::Amount(1)));
}

}  // namespace
}  // namespace pos::service::testing
