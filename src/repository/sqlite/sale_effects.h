#pragma once
// What a stored sale owes the master data: its promotions' usage counters and its stock taken
// off. The sale and the stock live in two databases that share no transaction, so the sale's own
// transaction writes what it owes (sale_effects_pending, transaction database) and the
// master-data transaction that pays it writes a receipt under the sale's id
// (sale_effects_applied). A sale whose master-data write a crash, a full disk or a lock kept out
// keeps its pending row without a receipt, and Settle pays it later, exactly once: the receipt
// is written in the transaction that pays, and a sale with a receipt is never paid again.
//
// Thread-safety: Settle takes the master-data write lock before it reads what is pending, so a
// sale whose payment is in flight (it holds that lock from before its own commit) is either
// paid already or not pending yet. It never writes the transaction database while holding the
// master-data lock (the sales' order is transaction database first).
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/checkout/sale_store.h"
#include "platform/db/db.h"

namespace pos::sqlite {

// How long a sale's master-data write, or the settlement a sale sets off, waits for another
// program's write lock: past it the sale stays owed, so a busy master database holds no sale up.
inline constexpr int kSaleMasterDataWaitMs = 1000;

// The pending row of a sale, inside its own transaction of the transaction database: the
// promotions it counts, and its stock uses when `deduct`. Nothing is written when it owes
// nothing.
Status RecordOwedEffects(db::Conn& tx, const checkout::SaleRecord& record, bool deduct);
// The pending rows of sales whose receipts are committed, inside the caller's transaction of
// the transaction database.
Status ForgetPaidEffects(db::Conn& tx, const std::vector<std::string>& sale_ids);
// The receipt of a sale, inside the master-data transaction that pays it.
Status RecordPaidEffects(db::Conn& mt, const std::string& sale_id);
// Takes the sale's stock uses off the stock inside the open master-data transaction, one
// movement each under the sale's reference. A product whose stock cannot be changed is logged
// and skipped (the sale stands); a full disk or a lock is an error, so that the whole deduction
// is made again later rather than in part.
Result<bool> TakeStockForSale(db::Conn& mt, const std::string& sale_id,
                              const std::vector<checkout::StockUse>& uses);

struct SettleReport {
  int64_t paid = 0;       // sales whose counters and stock were written now
  int64_t forgotten = 0;  // pending rows of sales paid before (or no longer stored) let go
};

// Pays every pending sale without a receipt: one master-data transaction for all of them, each
// promotion counted once (whatever its limit now: the sale was made) and each stock use taken off
// as the sale would have (a product whose stock cannot be changed is logged and skipped). Then
// forgets the pending rows that are paid. `at_start` (nothing else writes yet): receipts left
// without a pending row are let go too; otherwise (after a sale) the master-data lock is waited
// for kSaleMasterDataWaitMs at most. A failure leaves everything owed as it was.
Result<SettleReport> SettleOwedEffects(const db::TxDB& tx_db, const db::MtDB& mt_db, bool at_start);

}  // namespace pos::sqlite
