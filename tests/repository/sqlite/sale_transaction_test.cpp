// A whole sale (header, lines with add-ons, payments, applied promotions, customer use and its
// outbox event) written in one transaction of the transaction database: all or nothing.
#include <string>
#include <vector>

#include "repository/sqlite/outbox_repository.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"
#include "repository/sqlite/shift_repository.h"
#include "repository/sqlite/tx_fixture.h"

namespace pos::sqlite::txtest {
namespace {

// Builds one complete sale in memory, which serves both as the input of the writes and as the
// value expected back. WriteSale stores its parts through a transaction it is given,
// WriteSaleInOneTransaction supplies that transaction, and ExpectNothingStored checks the tables
// after a failure.
class SaleTransactionTest : public TxRepoTest {
 protected:
  void SetUp() override {
    TxRepoTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ShiftRepository(tx_db_).Create(MakeShift("shift-1", "term-1", At(-3600))));
    sales_ = SaleRepository(tx_db_);
    items_ = SaleItemRepository(tx_db_);
    payments_ = PaymentRepository(tx_db_);
    promos_ = PromotionRepository(mt_db_, tx_db_);
    outbox_ = OutboxRepository(tx_db_);
    sale_ = MakeSale("sale-1", At(0));
    domain::SaleItem cone = MakeLine("line-1", "sale-1", 0);
    // One add-on has recorded bars, so reading the line back adds no default ones and the result
    // can equal what was stored.
    cone.addons = {MakeAddon("addon-1", "line-1", 0), MakeAddon("addon-2", "line-1", 6)};
    domain::SaleItem coffee = MakeLine("line-2", "sale-1", 1);
    domain::SaleItem juice = MakeLine("line-3", "sale-1", 2);
    juice.addons = {MakeAddon("addon-3", "line-3", 2)};
    sale_.items = {cone, coffee, juice};
    // Both payments carry the same time and so come back in the order they were stored, which the
    // final comparison relies on.
    sale_.payments = {MakePayment("pay-1", "sale-1", At(0)), MakePayment("pay-2", "sale-1", At(0))};
    sale_.payments[1].method = domain::kPaymentMethodDebit;
    sale_.payments[1].change_given = money::Amount(0);
    sale_.promotions = {MakeApplied("ap-1", "sale-1", "line-1"), MakeApplied("ap-2", "sale-1", "")};
    event_ = MakeEvent("event-1", "sale_completed", At(0));
    // Links the event to the sale by its id.
    event_.aggregate_id = "sale-1";
  }

  // Every write of the sale inside the caller's transaction, in the finalisation's order.
  Status WriteSale(db::Tx& tx) {
    // The header goes first because the rows after it refer to the sale. The first error is
    // returned at once without any clean-up here: undoing the earlier steps is left to whoever
    // owns the transaction.
    if (auto s = sales_.Create(tx, sale_); !s) return s;
    if (auto s = items_.CreateBatch(tx, sale_.items); !s) return s;
    for (const auto& p : sale_.payments) {
      if (auto s = payments_.Create(tx, p); !s) return s;
    }
    if (auto s = promos_.SaveApplied(tx, sale_.promotions); !s) return s;
    if (auto s = promos_.InsertCustomerUsage(tx, "promo-ap-1", sale_.customer_id, sale_.id); !s) {
      return s;
    }
    return outbox_.Create(tx, event_);
  }

  Status WriteSaleInOneTransaction() {
    // The lease is declared before the transaction and so is destroyed after it. On an early
    // return the rollback therefore still has its connection.
    auto lease = tx_db_.Acquire();
    if (!lease) return std::unexpected(lease.error());
    auto tx = (*lease)->Begin();
    if (!tx) return std::unexpected(tx.error());
    if (auto s = WriteSale(*tx); !s) return s;  // the transaction rolls back here
    return tx->Commit();
  }

  void ExpectNothingStored() {
    for (const char* table : {"sales", "sale_items", "sale_item_addons", "payments",
                              "applied_promotions", "promotion_usages", "outbox_events"}) {
      EXPECT_EQ(Count(tx_db_, table), 0) << table;
    }
  }

  domain::Sale sale_;
  domain::OutboxEvent event_;
  // Built in SetUp, once the databases are open.
  SaleRepository sales_{db::TxDB{}};
  SaleItemRepository items_{db::TxDB{}};
  PaymentRepository payments_{db::TxDB{}};
  PromotionRepository promos_{db::MtDB{}, db::TxDB{}};
  OutboxRepository outbox_{db::TxDB{}};
};

TEST_F(SaleTransactionTest, AFailureAtAnyStepLeavesNothingThenTheWholeSaleReadsBackEqual) {
  struct Case {
    std::string step;
    std::string table;
    std::string condition;
  };
  // The cases run from the last write to the first, so the first one has the most to undo. A
  // condition of "1" refuses any insert into the table, while the ones on NEW.id let earlier rows
  // of the same table in and fail partway through.
  const std::vector<Case> cases = {
      {"outbox event (last step)", "outbox_events", "1"},
      {"customer use", "promotion_usages", "1"},
      {"second applied promotion", "applied_promotions", "NEW.id = 'ap-2'"},
      {"second payment", "payments", "NEW.id = 'pay-2'"},
      {"third line", "sale_items", "NEW.id = 'line-3'"},
      {"last add-on", "sale_item_addons", "NEW.id = 'addon-3'"},
      {"header", "sales", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    FailInsertsWhen(tx_db_, c.table, c.condition);
    auto st = WriteSaleInOneTransaction();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Message().find("forced failure"), std::string::npos)
        << st.error().Message();
    // Also needed by the next round, which writes the same ids again and would collide with
    // anything left behind.
    ExpectNothingStored();
    // A trigger left in place would make the complete write after the loop fail as well.
    Exec(tx_db_, "DROP TRIGGER fail_" + c.table);
  }

  auto st = WriteSaleInOneTransaction();
  ASSERT_TRUE(st) << st.error().Message();

  auto header = sales_.GetByID("sale-1");
  ASSERT_TRUE(header) << header.error().Message();
  // GetByID gives the header alone, so lines, payments and promotions are read separately and put
  // together before the comparison with sale_.
  domain::Sale got = *header;
  auto lines = items_.GetBySale("sale-1");
  ASSERT_TRUE(lines) << lines.error().Message();
  got.items = *lines;
  auto paid = payments_.GetBySale("sale-1");
  ASSERT_TRUE(paid) << paid.error().Message();
  got.payments = *paid;
  got.promotions = ReadApplied(tx_db_, "sale-1");
  EXPECT_EQ(JSONOf(got), JSONOf(sale_));

  auto pending = outbox_.GetPending(10);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ(JSONOf(pending->front()), JSONOf(event_));
  auto uses = promos_.CountCustomerUsage("promo-ap-1", sale_.customer_id);
  ASSERT_TRUE(uses);
  // The seven failed attempts must not have used up the promotion for this customer; only the
  // committed sale counts.
  EXPECT_EQ(*uses, 1);
}

// Lines go in by statements of several rows: batches around those sizes read back whole, in
// their order, every add-on on its own line.
TEST_F(SaleTransactionTest, BatchesOfAnyLengthReadBackWholeInTheirOrder) {
  for (int lines : {1, 2, 63, 64, 65, 130}) {
    SCOPED_TRACE(lines);
    const std::string sale_id = "sale-of-" + std::to_string(lines);
    ASSERT_TRUE(sales_.Create(MakeSale(sale_id, At(0))));
    std::vector<domain::SaleItem> items;
    for (int i = 0; i < lines; ++i) {
      const std::string id = sale_id + "-line-" + std::to_string(i);
      domain::SaleItem line = MakeLine(id, sale_id, i);
      line.product_id = "product-" + std::to_string(i);
      // Quantity and product differ from line to line, so a value that slipped into a neighbouring
      // row would be noticed.
      line.quantity = i + 1;
      // Every third line gets two add-ons, starting with the second: 130 lines bring 43 of them
      // and 86 add-on rows. Lines without add-ons in between show whether a row has landed on the
      // wrong one.
      if (i % 3 == 1) {
        line.addons = {MakeAddon(id + "-a", id, 0), MakeAddon(id + "-b", id, 2)};
      }
      items.push_back(std::move(line));
    }
    ASSERT_TRUE(items_.CreateBatch(items));
    auto got = items_.GetBySale(sale_id);
    ASSERT_TRUE(got) << got.error().Message();
    // Stops here on a missing line, since the loop below indexes the result by the number of lines
    // written.
    ASSERT_EQ(got->size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(JSONOf((*got)[i]), JSONOf(items[i])) << i;
  }
}

TEST_F(SaleTransactionTest, AFailedBatchInsideTheCallersTransactionUndoesOnlyTheBatch) {
  FailInsertsWhen(tx_db_, "sale_items", "NEW.id = 'line-3'");

  auto lease = tx_db_.Acquire();
  ASSERT_TRUE(lease);
  auto tx = (*lease)->Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(sales_.Create(*tx, sale_));
  // The batch fails at its third line and takes its first two with it, but the caller's
  // transaction stays open and still holds the header.
  EXPECT_FALSE(items_.CreateBatch(*tx, sale_.items));
  // The caller decides: here it keeps the header and stores the lines that can be stored.
  ASSERT_TRUE(items_.CreateBatch(*tx, {sale_.items[0]}));
  ASSERT_TRUE(tx->Commit());
  lease->Release();

  EXPECT_EQ(Count(tx_db_, "sales"), 1);
  EXPECT_EQ(Count(tx_db_, "sale_items"), 1);
  // These are the two add-ons of line-1, stored once by the second batch.
  EXPECT_EQ(Count(tx_db_, "sale_item_addons"), 2);
}

TEST_F(SaleTransactionTest, WritesRefuseATransactionTheyCannotJoin) {
  // A transaction of the master-data database.
  auto mt_lease = mt_db_.Acquire();
  ASSERT_TRUE(mt_lease);
  auto mt_tx = (*mt_lease)->Begin();
  ASSERT_TRUE(mt_tx);
  // The repositories must notice that the transaction belongs to another database, since its
  // connection is not the one that holds their tables.
  EXPECT_FALSE(sales_.Create(*mt_tx, sale_));
  EXPECT_FALSE(outbox_.Create(*mt_tx, event_));
  EXPECT_FALSE(promos_.SaveApplied(*mt_tx, sale_.promotions));

  // A transaction already committed.
  auto lease = tx_db_.Acquire();
  ASSERT_TRUE(lease);
  auto tx = (*lease)->Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->Commit());
  // After a commit SQLite runs each statement on its own, so writing through the finished
  // transaction would store rows that no rollback could undo. The write has to be refused instead.
  EXPECT_FALSE(sales_.Create(*tx, sale_));
  EXPECT_FALSE(outbox_.Create(*tx, event_));
  ExpectNothingStored();
}

}  // namespace
}  // namespace pos::sqlite::txtest
