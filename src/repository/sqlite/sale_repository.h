#pragma once
// Sale headers in the transaction database (table sales).
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/db.h"

namespace pos::sqlite {

class SaleRepository final : public domain::SaleRepository {
 public:
  explicit SaleRepository(db::TxDB db) : db_(std::move(db)) {}

  // An empty customer id or name is stored as empty text, an absent sync time as NULL.
  Status Create(const domain::Sale& s) override;
  // The same inside the caller's transaction (see sale_tx.h).
  Status Create(db::Tx& tx, const domain::Sale& s);
  // The header as an open sale whatever its status, and its status set later in the same
  // transaction: the panel's summaries take a sale completed with its rows already in at once,
  // where each line added to a completed sale is summed on its own, reading the sale's others.
  Status CreateOpen(db::Tx& tx, const domain::Sale& s);
  // ErrNoRows() when there is no such sale.
  Status SetStatus(db::Tx& tx, const std::string& id, std::string_view status);

  // The header alone (no lines or payments); ErrNoRows() when there is no such sale.
  Result<domain::Sale> GetByID(const std::string& id) override;
  // Every sale of the shift, newest first.
  Result<std::vector<domain::Sale>> GetByShift(const std::string& shift_id) override;
  // The `limit` newest sales; 100 when `limit` is 0 or negative.
  Result<std::vector<domain::Sale>> GetRecent(int64_t limit) override;
  // Sales matching every filled field, newest first; a limit of 0 or less means no limit.
  // `offset` skips rows; `after_id` resumes after that sale (nothing when it is unknown).
  Result<std::vector<domain::Sale>> List(const domain::SaleFilter& filter) override;
  // Count and completed total of what List gives for the filter without paging (within its
  // limit when it has one).
  Result<domain::SaleTotals> Totals(const domain::SaleFilter& filter);
  // Their statements, for the plan checks; the parameters bind in the order of the filter's
  // fields (Totals: the completed status first, the limit last).
  static std::string ListSql(const domain::SaleFilter& filter);
  static std::string TotalsSql(const domain::SaleFilter& filter);
  Status MarkSynced(const std::string& id, const Time& synced_at) override;
  // The highest folio number within [first, last] of the sales this machine made itself; 0 when
  // there is none. A sale taken in from another till (it has a receipt row in sync_received)
  // holds a folio of that till's range, not this one's. Without a receipt (a dump or an earlier
  // file that kept none) a sale is this machine's when it carries `own_terminal`, or, made here
  // under an earlier terminal id, when it has the sale_completed event every checkout here writes
  // with its sale; another till's sale has neither.
  Result<int64_t> HighestOwnFolio(int64_t first, int64_t last, std::string_view own_terminal);
  // Totals, status, notes and update time.
  Status Update(const domain::Sale& s) override;

 private:
  db::TxDB db_;
};

}  // namespace pos::sqlite
