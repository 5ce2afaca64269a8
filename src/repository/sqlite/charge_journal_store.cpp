/*
 * Keeps the state of each card charge in card_charges. Asking inserts a row as 'asked', Answered
 * moves it to 'approved', 'refused' or 'unsold', and SettleCharges marks it 'sold' within the
 * sale's transaction. Unsold lists the charges someone must look into and DealtWith closes one of
 * them; both use kUnsoldWhere, so what is listed and what can be closed follow one rule.
 */
#include "repository/sqlite/charge_journal_store.h"

namespace pos::sqlite {

namespace {

// A charge no running checkout will settle: given up on by this run, or left by an earlier one.
constexpr std::string_view kUnsoldWhere =
    "(state = 'unsold' OR (state IN ('asked', 'approved') AND run_id <> ?))";

}  // namespace

Status ChargeJournalStore::Asking(const checkout::AskedCharge& c) {
  auto lease = tx_db_.Acquire();
  if (!lease) return Fail("anotando el cobro", lease.error());
  // One statement outside any transaction is its own transaction: committed, and on disk,
  // when Exec returns.
  auto st = (*lease)->Exec(
      "INSERT INTO card_charges (id, method, terminal, amount, cart, shift_id, cashier_id, "
      "run_id, asked_at, state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'asked')",
      c.id, c.method, c.terminal, c.amount, c.cart, c.shift_id, c.cashier_id, run_id_, c.asked_at);
  if (!st) return Fail("anotando el cobro", st.error());
  return Ok();
}

// Each update names the states it may leave, so a late or repeated answer cannot reopen a charge
// already sold, refused or dealt with; it matches no row and is not reported as an error.
Status ChargeJournalStore::Answered(const std::string& id, checkout::ChargeAnswer answer,
                                    const std::string& reference) {
  auto lease = tx_db_.Acquire();
  if (!lease) return Fail("anotando la respuesta de la terminal", lease.error());
  Status st;
  switch (answer) {
    case checkout::ChargeAnswer::kApproved:
      st = (*lease)->Exec(
          "UPDATE card_charges SET state = 'approved', reference = ? WHERE id = ? AND state = "
          "'asked'",
          reference, id);
      break;
    case checkout::ChargeAnswer::kRefused:
      st = (*lease)->Exec(
          "UPDATE card_charges SET state = 'refused' WHERE id = ? AND state = 'asked'", id);
      break;
    // An approved charge can still end unsold, when its checkout is given up. A blank reference
    // keeps the stored one: approved with "A17", then unsold with none, still shows "A17".
    case checkout::ChargeAnswer::kUnsold:
      st = (*lease)->Exec(
          "UPDATE card_charges SET state = 'unsold', reference = CASE WHEN ? = '' THEN reference "
          "ELSE ? END WHERE id = ? AND state IN ('asked', 'approved')",
          reference, reference, id);
      break;
  }
  if (!st) return Fail("anotando la respuesta de la terminal", st.error());
  return Ok();
}

Result<std::vector<checkout::UnsoldCharge>> ChargeJournalStore::Unsold() {
  auto lease = tx_db_.Acquire();
  if (!lease) return std::unexpected(lease.error());
  // run_id_ fills the placeholder inside kUnsoldWhere. Charges asked at the same instant are
  // separated by rowid.
  return (*lease)->QueryList(
      "SELECT id, method, amount, asked_at, reference FROM card_charges WHERE " +
          std::string(kUnsoldWhere) + " ORDER BY asked_at, rowid",
      [](db::Row& r) {
        return checkout::UnsoldCharge{r.Text(0), r.Text(1), r.Money(2), r.Timestamp(3),
                                      r.TextOrEmpty(4)};
      },
      run_id_);
}

Status ChargeJournalStore::DealtWith(const std::string& id, std::string_view how,
                                     const std::string& who, const Time& at) {
  auto lease = tx_db_.Acquire();
  if (!lease) return Fail("anotando el cobro atendido", lease.error());
  // Test and change are one statement, so of two callers closing the same charge the second
  // changes 0 rows and gets ErrChargeNotPending. The placeholder of kUnsoldWhere comes last in the
  // text, hence run_id_ is bound last.
  auto changed = (*lease)->ExecChanges(
      "UPDATE card_charges SET state = 'dealt', dealt_how = ?, dealt_by = ?, dealt_at = ? WHERE "
      "id = ? AND " +
          std::string(kUnsoldWhere),
      how, who, at, id, run_id_);
  if (!changed) return Fail("anotando el cobro atendido", changed.error());
  if (*changed == 0) return Fail(checkout::ErrChargeNotPending());
  return Ok();
}

Status SettleCharges(db::Conn& tx, const std::vector<std::string>& ids,
                     const std::string& sale_id) {
  // The first failure returns with earlier ids already updated; the caller must then abandon its
  // transaction, as StoreSale does.
  for (const std::string& id : ids) {
    if (auto st = tx.Exec("UPDATE card_charges SET state = 'sold', sale_id = ? WHERE id = ?",
                          sale_id, id);
        !st) {
      return st;
    }
  }
  return Ok();
}

}  // namespace pos::sqlite
