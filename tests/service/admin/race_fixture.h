#pragma once
// What the race tests of the database tools share: a till's catalogue (written by the reseed
// too), readers of the sales a database holds, and eight tills checking out while a tool runs.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/conn.h"
#include "service/admin/admin_fixture.h"
#include "service/sale/checkout_fixture.h"

namespace pos::service::testing {

inline constexpr int64_t kOpeningStock = 1000000;

// The catalogue a till needs, written by the reseed too so sales after the wipe move stock.
inline Status SeedTill(const db::MtDB& mt) {
  if (auto st = SeedFixtureData(mt); !st) return st;
  return mt.WithConn([](db::Conn& c) {
    return c.ExecScript(
        "INSERT OR IGNORE INTO categories (id, name) VALUES ('cat', 'Helados');"
        "INSERT OR IGNORE INTO products (id, category_id, sku, name, price, is_active) "
        "VALUES ('p1', 'cat', 'P1', 'Cono', 100000, 1);"
        "INSERT OR IGNORE INTO stock (id, product_id, stock_fisico, stock_logico) "
        "VALUES ('st-p1', 'p1', 1000000, 1000000);");
  });
}

inline std::set<std::string> SaleIDs(const db::Database& tx) {
  auto ids = tx.QueryList("SELECT id FROM sales", [](db::Row& r) { return r.Text(0); });
  EXPECT_TRUE(ids) << ids.error().Message();
  return ids ? std::set<std::string>(ids->begin(), ids->end()) : std::set<std::string>();
}

// Sales without their line, their payment or their event.
inline int64_t IncompleteSales(const db::Database& tx) {
  auto n = tx.QueryInt(
      "SELECT COUNT(*) FROM sales s WHERE (SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = "
      "s.id) != 1 OR (SELECT COUNT(*) FROM payments p WHERE p.sale_id = s.id) != 1 OR NOT EXISTS "
      "(SELECT 1 FROM outbox_events e WHERE e.aggregate_id = s.id)");
  EXPECT_TRUE(n) << n.error().Message();
  return n.value_or(-1);
}

// A checkout on the till's catalogue with stock taken off, and the database tools on the same
// databases (backups under "<dir>/bk").
class TillRaceTest : public CheckoutTest {
 protected:
  void SetUp() override {
    CheckoutTest::SetUp();
    ASSERT_TRUE(SeedTill(mt_db_));
    UseFolioRange(1, 100000, 0);
    admin_ = NewAdminServiceOn(mt_db_, tx_db_, dir_->path() + "/bk", SeedTill);
    // As the sales module composes it: the sale store takes the stock off in its own
    // master-data transaction, inside the checkout's shared hold of the gate.
    store_options_.deduct_stock = true;
    Build();
  }

  // Eight tills sell one cone after another at full speed; `tool` runs once 40 checkouts are
  // done, and the tills stop 40 checkouts after it returned. The ids of each till's sales that
  // reported success.
  std::vector<std::vector<std::string>> RaceTillsAgainst(const std::function<void()>& tool) {
    constexpr int kTills = 8;
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::vector<std::string>> stored(kTills);
    std::vector<std::thread> tills;
    for (int t = 0; t < kTills; ++t) {
      tills.emplace_back([&, t] {
        while (!stop.load()) {
          // A wipe takes the open shift with it; the till opens it again.
          (void)tx_db_.Exec(
              "INSERT OR IGNORE INTO shifts (id, terminal_id, cashier_id) "
              "VALUES ('shift-1', 'T1', 'cashier-1')");
          checkout::Command cmd = Command({Line("p1", "Cono", 1000, 1)}, {Pay("cash", 1000)});
          cmd.session_id = "till-" + std::to_string(t);
          auto r = checkout_->Checkout(checkout::CancelToken::Never(), cmd);
          if (r) stored[t].push_back(r->sale.id);
          started.fetch_add(1);
        }
      });
    }
    while (started.load() < 40) std::this_thread::yield();
    tool();
    const int after_tool = started.load();
    while (started.load() < after_tool + 40) std::this_thread::yield();
    stop.store(true);
    for (auto& th : tills) th.join();
    return stored;
  }

  // Every sale that reported success is whole and on exactly one side: in `before` (the copy
  // the tool took) or in the transaction database after it; no sale is stored that reported
  // failure, and both sides hold some. The sale ids after the tool.
  std::set<std::string> ExpectEverySaleOnOneSide(
      const std::vector<std::vector<std::string>>& stored, const db::Database& before) {
    const std::set<std::string> in_copy = SaleIDs(before);
    const std::set<std::string> now = SaleIDs(tx_db_);
    EXPECT_EQ(IncompleteSales(before), 0);
    EXPECT_EQ(IncompleteSales(tx_db_), 0);

    size_t successes = 0;
    for (const auto& ids : stored) {
      for (const std::string& id : ids) {
        ++successes;
        EXPECT_NE(in_copy.count(id) + now.count(id), 0u) << "lost sale " << id;
        EXPECT_NE(in_copy.count(id) + now.count(id), 2u) << "sale on both sides " << id;
      }
    }
    EXPECT_EQ(in_copy.size() + now.size(), successes);  // no sale stored that reported failure
    EXPECT_GT(in_copy.size(), 0u);
    EXPECT_GT(now.size(), 0u);
    return now;
  }

  std::shared_ptr<AdminService> admin_;
};

}  // namespace pos::service::testing
