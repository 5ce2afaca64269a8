#pragma once
// The charge journal on the transaction database (table card_charges). Each write is its own
// committed transaction, flushed to disk before it returns, so a charge written down survives a
// power cut taken while the terminal reads the card; the stored sale settles its charges inside
// the sale's own transaction (SettleCharges), so a sale and its charges never disagree.
//
// A charge still "asked" or "approved" belongs to a checkout that may still be running. The
// journal tells those of an earlier run of the till (`run_id` given at start) from those of this
// one: the earlier run's checkouts can never end, so their charges count as unsold.
//
// Thread-safety: every call takes its own connection from the pool.
#include <string>
#include <vector>

#include "core/checkout/charge_journal.h"
#include "platform/db/db.h"

namespace pos::sqlite {

class ChargeJournalStore final : public checkout::ChargeJournal {
 public:
  ChargeJournalStore(db::TxDB tx_db, std::string run_id)
      : tx_db_(std::move(tx_db)), run_id_(std::move(run_id)) {}

  Status Asking(const checkout::AskedCharge& charge) override;
  Status Answered(const std::string& id, checkout::ChargeAnswer answer,
                  const std::string& reference) override;
  Result<std::vector<checkout::UnsoldCharge>> Unsold() override;
  Status DealtWith(const std::string& id, std::string_view how, const std::string& who,
                   const Time& at) override;

 private:
  db::TxDB tx_db_;
  std::string run_id_;
};

// Marks the charges `ids` as settled by the sale `sale_id`, inside the caller's transaction.
Status SettleCharges(db::Conn& tx, const std::vector<std::string>& ids, const std::string& sale_id);

}  // namespace pos::sqlite
