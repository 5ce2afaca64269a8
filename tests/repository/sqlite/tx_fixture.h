#pragma once
// Fresh database files for the sale, outbox, promotion and shift repositories: both databases
// opened and upgraded in a temporary folder, plus builders of complete records and a way to make
// one chosen insert fail.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/records.h"
#include "platform/db/db.h"
#include "support/temp_dir.h"

namespace pos::sqlite::txtest {

class TxRepoTest : public ::testing::Test {
 protected:
  // Both databases are created and upgraded once per test program; each test gets copies.
  void SetUp() override;
  void TearDown() override;

  // Runs one statement; fails the test when it fails.
  static void Exec(const db::Database& d, std::string_view sql);
  static int64_t Count(const db::Database& d, std::string_view table);
  // Makes every insert into `table` whose new row matches `condition` (in terms of NEW) abort
  // with "forced failure".
  static void FailInsertsWhen(const db::Database& d, std::string_view table,
                              std::string_view condition);

  std::unique_ptr<::pos::testing::TempDir> dir_;
  db::TxDB tx_db_;
  db::MtDB mt_db_;
};

// Instants a few seconds apart, in UTC, with a fraction so that it is stored and read back.
Time At(int64_t seconds, int32_t nanos = 250000000);

domain::Shift MakeShift(const std::string& id, const std::string& terminal_id,
                        const Time& opened_at);
// A complete header; shift "shift-1" must exist.
domain::Sale MakeSale(const std::string& id, const Time& created_at,
                      const std::string& shift_id = "shift-1");
domain::SaleItem MakeLine(const std::string& id, const std::string& sale_id, int64_t sort_order);
domain::SaleItemAddon MakeAddon(const std::string& id, const std::string& line_id,
                                int64_t base_bar_units);
domain::Payment MakePayment(const std::string& id, const std::string& sale_id, const Time& at);
domain::OutboxEvent MakeEvent(const std::string& id, const std::string& type, const Time& at);
domain::Promotion MakePromotion(const std::string& id, const std::string& name, int64_t priority);
domain::AppliedPromotion MakeApplied(const std::string& id, const std::string& sale_id,
                                     const std::string& line_id);

// Compact JSON of a record, for whole-record comparisons.
std::string JSONOf(const domain::Sale& v);
std::string JSONOf(const domain::SaleItem& v);
std::string JSONOf(const domain::Payment& v);
std::string JSONOf(const domain::AppliedPromotion& v);
std::string JSONOf(const domain::OutboxEvent& v);
std::string JSONOf(const domain::Promotion& v);
std::string JSONOf(const domain::Shift& v);
std::string JSONOf(const domain::ShiftPaymentDeclaration& v);

// The sale's applied promotions in insertion order (no repository reads them back).
std::vector<domain::AppliedPromotion> ReadApplied(const db::TxDB& d, const std::string& sale_id);

}  // namespace pos::sqlite::txtest
