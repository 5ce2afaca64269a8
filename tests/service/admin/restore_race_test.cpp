// A full restore from a dump while eight tills check out at full speed: every sale that
// reported success is whole, either in the copy taken before the restore or in the restored
// database after it, and the restored stock only carries the sales made after the restore.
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
#include "service/dump/catalog_export.h"
#include "service/dump/dump_codec.h"
#include "service/dump/dump_restore.h"
#include "service/sale/checkout_fixture.h"

namespace pos::service::testing {
namespace {

class RestoreRaceTest : public CheckoutTest {
 protected:
  void SetUp() override {
    CheckoutTest::SetUp();
    ASSERT_TRUE(SeedTill(mt_db_));
    UseFolioRange(1, 100000, 0);
    admin_ = NewAdminServiceOn(mt_db_, tx_db_, dir_->path() + "/bk", SeedTill);
    store_options_.deduct_stock = true;
    Build();
  }
  std::shared_ptr<AdminService> admin_;
};

TEST_F(RestoreRaceTest, NoSaleIsLostOrHalfWritten) {
  log::Capture quiet;
  // The dump the owner restores: both databases as they are before any sale.
  dump::DumpSource source;
  source.mt = mt_db_;
  source.tx = tx_db_;
  std::vector<std::string> tables;
  std::set<std::string> present;
  for (const db::Database* d :
       {static_cast<const db::Database*>(&mt_db_), static_cast<const db::Database*>(&tx_db_)}) {
    auto names = Must(d->QueryList("SELECT name FROM sqlite_master WHERE type = 'table'",
                                   [](db::Row& r) { return r.Text(0); }));
    present.insert(names.begin(), names.end());
  }
  for (std::string_view t : dump::RestoreTableOrder()) {
    if (present.count(std::string(t))) tables.emplace_back(t);
  }
  auto full = dump::ExportDatabaseJSONTables(source, tables, "queltpos");
  ASSERT_TRUE(full) << full.error().Message();
  const std::string document = dump::WriteDatabaseDumpJSON(*full);

  constexpr int kTills = 8;
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::vector<std::string>> stored(kTills);
  std::vector<std::thread> tills;
  for (int t = 0; t < kTills; ++t) {
    tills.emplace_back([&, t] {
      while (!stop.load()) {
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
  dump::RestoreTarget target;
  target.mt = mt_db_;
  target.tx = tx_db_;
  target.backup_dir = dir_->path() + "/bk";
  target.gate_wait = std::chrono::milliseconds(20000);
  auto restored = dump::ImportDatabaseJSON(target, document);
  const int at_restore = started.load();
  while (started.load() < at_restore + 40) std::this_thread::yield();
  stop.store(true);
  for (auto& th : tills) th.join();
  ASSERT_TRUE(restored) << restored.error().Message();
  ASSERT_EQ(restored->backups.size(), 2u);

  auto before = Must(db::OpenTxDB(restored->backups[1]));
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
  EXPECT_EQ(in_copy.size() + now.size(), successes);
  EXPECT_GT(in_copy.size(), 0u);
  EXPECT_GT(now.size(), 0u);
  EXPECT_EQ(Must(mt_db_.QueryInt("SELECT stock_fisico FROM stock WHERE product_id = 'p1'")),
            kOpeningStock - static_cast<int64_t>(now.size()));
}

}  // namespace
}  // namespace pos::service::testing
