// The charge journal on a real transaction database: which charges count as unsold for this run
// and after a restart, a charge dealt with once, and a sale's transaction settling its charges.
#include "repository/sqlite/charge_journal_store.h"

#include <gtest/gtest.h>

#include "repository/sqlite/tx_fixture.h"

namespace pos::sqlite {
namespace {

using money::Amount;
using txtest::At;

checkout::AskedCharge Charge(const std::string& id, int64_t pesos, int64_t at) {
  return checkout::AskedCharge{id,   "debit",   "transbank", Amount::FromPesos(pesos),
                               "{}", "shift-1", "cashier-1", At(at)};
}

std::vector<std::string> UnsoldIDs(checkout::ChargeJournal& j) {
  auto unsold = j.Unsold();
  EXPECT_TRUE(unsold) << unsold.error().Message();
  std::vector<std::string> ids;
  if (unsold) {
    for (const auto& c : *unsold) ids.push_back(c.id);
  }
  return ids;
}

class ChargeJournalStoreTest : public txtest::TxRepoTest {};

// A charge of a checkout still running is nobody's to deal with; the same charge left by an
// earlier run, or given up on by this one, is. Refused and sold charges never are.
TEST_F(ChargeJournalStoreTest, UnsoldAreThoseNoRunningCheckoutWillSettle) {
  ChargeJournalStore run1(tx_db_, "run-1");
  ASSERT_TRUE(run1.Asking(Charge("asked", 8800, 1)));
  ASSERT_TRUE(run1.Asking(Charge("approved", 1440, 2)));
  ASSERT_TRUE(run1.Answered("approved", checkout::ChargeAnswer::kApproved, "AUTH2"));
  ASSERT_TRUE(run1.Asking(Charge("refused", 720, 3)));
  ASSERT_TRUE(run1.Answered("refused", checkout::ChargeAnswer::kRefused, ""));
  ASSERT_TRUE(run1.Asking(Charge("given-up", 500, 4)));
  ASSERT_TRUE(run1.Answered("given-up", checkout::ChargeAnswer::kUnsold, ""));
  ASSERT_TRUE(run1.Asking(Charge("sold", 300, 5)));
  {
    auto lease = tx_db_.Acquire();
    ASSERT_TRUE(lease);
    ASSERT_TRUE(SettleCharges(**lease, {"sold"}, "sale-9"));
  }
  EXPECT_EQ(UnsoldIDs(run1), std::vector<std::string>{"given-up"});

  ChargeJournalStore run2(tx_db_, "run-2");
  EXPECT_EQ(UnsoldIDs(run2), (std::vector<std::string>{"asked", "approved", "given-up"}));
  auto unsold = run2.Unsold();
  ASSERT_TRUE(unsold);
  EXPECT_EQ((*unsold)[1].reference, "AUTH2");
  EXPECT_EQ((*unsold)[1].amount, Amount::FromPesos(1440));
  EXPECT_EQ((*unsold)[0].asked_at, At(1));
  EXPECT_EQ(Count(tx_db_, "card_charges WHERE sale_id = 'sale-9' AND state = 'sold'"), 1);
}

TEST_F(ChargeJournalStoreTest, AChargeIsDealtWithOnceAndRecordsWhoAndWhen) {
  ChargeJournalStore before(tx_db_, "run-1");
  ASSERT_TRUE(before.Asking(Charge("c1", 8800, 1)));
  ChargeJournalStore now(tx_db_, "run-2");
  // This run's own charge still being read is no unsold charge to deal with.
  ASSERT_TRUE(now.Asking(Charge("c2", 100, 2)));
  auto running = now.DealtWith("c2", checkout::kChargeVoided, "Ana", At(9));
  ASSERT_FALSE(running);
  EXPECT_TRUE(running.error().Is(checkout::ErrChargeNotPending()));

  ASSERT_TRUE(now.DealtWith("c1", checkout::kChargeVoided, "Ana", At(10)));
  auto twice = now.DealtWith("c1", checkout::kChargeResold, "Luis", At(11));
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().Is(checkout::ErrChargeNotPending()));
  EXPECT_FALSE(now.DealtWith("unknown", checkout::kChargeVoided, "Ana", At(12)));
  EXPECT_TRUE(UnsoldIDs(now).empty());
  EXPECT_EQ(Count(tx_db_,
                  "card_charges WHERE id = 'c1' AND state = 'dealt' AND dealt_how = "
                  "'voided' AND dealt_by = 'Ana' AND dealt_at IS NOT NULL"),
            1);
}

}  // namespace
}  // namespace pos::sqlite
