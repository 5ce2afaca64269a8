#pragma once
// The finished sale written on SQLite: every row of the transaction database (header, lines,
// add-on rows, payments, applied promotions, customer uses, outbox events) in one write
// transaction. The master-data side of the sale (the promotions' usage counters, then the stock
// taken off) is one write transaction of that database: the counters are raised while the
// sale's transaction is still open, so two sales racing for a promotion's last use are counted
// one after the other, and they are committed only after the sale is, so a sale that is not
// stored has counted no use. A sale thus costs two commits, one per database, each flushed to
// disk: a power cut takes back neither a stored sale nor its counters and stock.
//
// The sale may be paid already (a card terminal approved it), so nothing the master data says
// refuses it: a promotion past its limit (total or per customer) since pricing counts the use and
// logs it, and a master database that is busy for more than about a second, full or failing
// leaves the sale stored owing its counters and stock. Only a failure of the transaction
// database itself refuses the sale.
//
// The two commits are not one: the sale's transaction also records what the sale owes the
// master data, and the master-data transaction writes the sale's receipt (sale_effects.h). When
// a crash, a full disk or a lock keeps the master-data side out, the sale stands and its counters
// and stock are written later, exactly once: at the next start (SettleOwed) or after the next
// sale whose master-data write succeeds. A pending row is let go by a later sale's commit only
// once the master-data commit that paid it is on disk.
//
// A sale whose shift is no longer open is refused in its own transaction
// (checkout::ErrShiftClosed()): a close that committed first has counted the shift without it.
//
// Locks are taken in one order (transaction database, then master data) by every sale.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/checkout/sale_store.h"
#include "platform/db/db.h"

namespace pos::sqlite {

struct CheckoutStoreOptions {
  // Takes the record's stock uses off the stock with the counters. A product whose stock
  // cannot be changed is logged and skipped; the sale stands.
  bool deduct_stock = false;
  // Called after promotion counters were committed (the cached promotions are stale then).
  std::function<void()> promotions_counted;
};

class CheckoutStore final : public checkout::SaleStore {
 public:
  CheckoutStore(db::TxDB tx_db, db::MtDB mt_db, CheckoutStoreOptions options = {})
      : tx_db_(std::move(tx_db)), mt_db_(std::move(mt_db)), options_(std::move(options)) {}

  Status StoreSale(const checkout::SaleRecord& record) override;
  // Writes the counters and stock of every stored sale that still owes them (start-up, before
  // any sale: `at_start` also lets go of receipts no sale needs). Logs what it did; a failure is
  // returned and leaves them owed, to be tried after the next sale.
  Status SettleOwed(bool at_start);

  // Puts back, when it ends, the connection settings changed for one of the sale's
  // transactions.
  class SaleSettings {
   public:
    SaleSettings() = default;
    SaleSettings(const SaleSettings&) = delete;
    SaleSettings& operator=(const SaleSettings&) = delete;
    ~SaleSettings();
    // Adds one statement that puts a setting of `conn` back.
    void Arm(db::Conn& conn, const std::string& restore) {
      conn_ = &conn;
      restore_ += restore + ";";
    }

   private:
    db::Conn* conn_ = nullptr;
    std::string restore_;
  };

 private:
  Result<db::Tx> BeginMasterData(db::Lease& mt, SaleSettings& settings) const;
  // The sale's master-data side written after its own commit: false when it is left owed.
  bool PayMasterData(db::Lease& mt, db::Tx& mt_tx, const checkout::SaleRecord& record, bool deduct);

  db::TxDB tx_db_;
  db::MtDB mt_db_;
  CheckoutStoreOptions options_;
  std::mutex effects_mu_;  // guards paid_
  // Sales paid (their master-data commit on disk) whose pending rows the next sale's transaction
  // lets go.
  std::vector<std::string> paid_;
  // A sale's master-data side was left owed: settled after the next one that gets through.
  std::atomic<bool> owed_{false};
};

}  // namespace pos::sqlite
