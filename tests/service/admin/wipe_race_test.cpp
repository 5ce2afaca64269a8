// A wipe while eight tills check out at full speed: every sale that reported success is whole,
// either in the copy taken before the wipe or in the emptied database after it, and no stock
// movement outlives its sale.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "base/log.h"
#include "platform/db/conn.h"
#include "service/admin/admin_fixture.h"
#include "service/admin/race_fixture.h"
#include "service/sale/checkout_fixture.h"
#include "service/sale/stock_hook.h"

namespace pos::service::testing {
namespace {

class WipeRaceTest : public CheckoutTest {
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
  std::shared_ptr<AdminService> admin_;
};

TEST_F(WipeRaceTest, NoSaleIsLostOrHalfWritten) {
  log::Capture quiet;  // skipped stock lines of sales stored before the wipe are logged
  constexpr int kTills = 8;
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::vector<std::string>> stored(kTills);
  std::vector<std::thread> tills;
  for (int t = 0; t < kTills; ++t) {
    tills.emplace_back([&, t] {
      while (!stop.load()) {
        // The wipe takes the open shift with it; the till opens it again.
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
  auto wiped = admin_->WipeDatabase();
  const int at_wipe = started.load();
  while (started.load() < at_wipe + 40) std::this_thread::yield();
  stop.store(true);
  for (auto& th : tills) th.join();
  ASSERT_TRUE(wiped) << wiped.error().Message();

  // The copy of the transaction database taken under the wipe's exclusive hold.
  std::string copy;
  for (const auto& e : std::filesystem::directory_iterator(dir_->path() + "/bk")) {
    if (e.path().filename().string().rfind("pos-tx", 0) == 0) copy = e.path().string();
  }
  ASSERT_FALSE(copy.empty());
  auto before = Must(db::OpenTxDB(copy));
  const std::set<std::string> in_copy = SaleIDs(before);
  const std::set<std::string> now = SaleIDs(tx_db_);
  EXPECT_EQ(IncompleteSales(before), 0);
  EXPECT_EQ(IncompleteSales(tx_db_), 0);
  before.Close();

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

  // Every movement after the wipe belongs to a sale after the wipe, one each, and the stock
  // adds up: nothing of a sale from before the wipe leaked into the fresh catalogue.
  auto refs = Must(mt_db_.QueryList("SELECT reference_id FROM stock_history",
                                    [](db::Row& r) { return r.Text(0); }));
  const std::set<std::string> moved(refs.begin(), refs.end());
  EXPECT_EQ(refs.size(), moved.size());
  EXPECT_EQ(moved, now);
  EXPECT_EQ(Must(mt_db_.QueryInt("SELECT stock_fisico FROM stock WHERE product_id = 'p1'")),
            kOpeningStock - static_cast<int64_t>(now.size()));
}

}  // namespace
}  // namespace pos::service::testing
