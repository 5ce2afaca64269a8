// A wipe while eight tills check out at full speed: every sale that reported success is whole,
// either in the copy taken before the wipe or in the emptied database after it, and no stock
// movement outlives its sale.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "base/log.h"
#include "platform/db/conn.h"
#include "service/admin/admin_fixture.h"
#include "service/admin/race_fixture.h"
#include "service/sale/checkout_fixture.h"
#include "service/sale/stock_hook.h"

namespace pos::service::testing {
namespace {

using WipeRaceTest = TillRaceTest;

TEST_F(WipeRaceTest, NoSaleIsLostOrHalfWritten) {
  log::Capture quiet;  // skipped stock lines of sales stored before the wipe are logged
  Result<std::string> wiped = Fail(Error("sin vaciar"));
  const auto stored = RaceTillsAgainst([&] { wiped = admin_->WipeDatabase(); });
  ASSERT_TRUE(wiped) << wiped.error().Message();

  // The copy of the transaction database taken under the wipe's exclusive hold.
  std::string copy;
  for (const auto& e : std::filesystem::directory_iterator(dir_->path() + "/bk")) {
    if (e.path().filename().string().rfind("pos-tx", 0) == 0) copy = e.path().string();
  }
  ASSERT_FALSE(copy.empty());
  auto before = Must(db::OpenTxDB(copy));
  const std::set<std::string> now = ExpectEverySaleOnOneSide(stored, before);
  before.Close();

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
