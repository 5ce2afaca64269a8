// A full restore from a dump while eight tills check out at full speed: every sale that
// reported success is whole, either in the copy taken before the restore or in the restored
// database after it, and the restored stock only carries the sales made after the restore.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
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

using RestoreRaceTest = TillRaceTest;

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

  Result<dump::RestoreReport> restored = Fail(Error("sin restaurar"));
  const auto stored = RaceTillsAgainst([&] {
    dump::RestoreTarget target;
    target.mt = mt_db_;
    target.tx = tx_db_;
    target.backup_dir = dir_->path() + "/bk";
    target.gate_wait = std::chrono::milliseconds(20000);
    restored = dump::ImportDatabaseJSON(target, document);
  });
  ASSERT_TRUE(restored) << restored.error().Message();
  ASSERT_EQ(restored->backups.size(), 2u);

  auto before = Must(db::OpenTxDB(restored->backups[1]));
  const std::set<std::string> now = ExpectEverySaleOnOneSide(stored, before);
  before.Close();
  EXPECT_EQ(Must(mt_db_.QueryInt("SELECT stock_fisico FROM stock WHERE product_id = 'p1'")),
            kOpeningStock - static_cast<int64_t>(now.size()));
}

}  // namespace
}  // namespace pos::service::testing
