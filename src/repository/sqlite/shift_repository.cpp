/*
 * Stores shifts and reads them back, and keeps in memory the last answer to which shift a terminal
 * has open. Every read that returns a shift goes through SelectShifts and ScanShift, and both ways
 * of closing run the same statement. GetOpen trusts its kept answer only while the pool's commit
 * count and the terminal both match, and holds the mutex only around the kept answer, not during
 * the query.
 */
#include "repository/sqlite/shift_repository.h"

#include "repository/sqlite/shift_declaration_repository.h"

#include "domain/errors.h"
#include "platform/db/pool.h"

#include <string>

namespace pos::sqlite {
namespace {

// ScanShift reads these by position, from id at 0 to synced_at at 12: a column added or moved here
// must be renumbered there.
constexpr std::string_view kShiftColumns =
    "id, terminal_id, cashier_id, status, opening_cash, closing_cash, expected_cash, "
    "total_sales, total_transactions, opened_at, closed_at, notes, synced_at";

// Only the closing and sync times may be NULL.
domain::Shift ScanShift(db::Row& r) {
  domain::Shift s;
  s.id = r.Text(0);
  s.terminal_id = r.Text(1);
  s.cashier_id = r.Text(2);
  s.status = r.Text(3);
  s.opening_cash = r.Money(4);
  s.closing_cash = r.Money(5);
  s.expected_cash = r.Money(6);
  s.total_sales = r.Money(7);
  s.total_transactions = r.Int(8);
  s.opened_at = r.Timestamp(9);
  s.closed_at = r.OptTimestamp(10);
  s.notes = r.Text(11);
  s.synced_at = r.OptTimestamp(12);
  return s;
}

std::string SelectShifts(std::string_view tail) {
  return "SELECT " + std::string(kShiftColumns) + " FROM shifts " + std::string(tail);
}

}  // namespace

namespace {
// Both Close overloads bind these placeholders by position, the id last.
constexpr const char* kCloseShift =
    "UPDATE shifts SET status='closed', closing_cash=?, expected_cash=?, total_sales=?, "
    "total_transactions=?, closed_at=?, notes=? WHERE id=?";
}  // namespace

Status ShiftRepository::Close(const domain::Shift& s) {
  return db_.Exec(kCloseShift, s.closing_cash, s.expected_cash, s.total_sales, s.total_transactions,
                  s.closed_at, s.notes, s.id);
}

Status ShiftRepository::Close(db::Conn& c, const domain::Shift& s) {
  return c.Exec(kCloseShift, s.closing_cash, s.expected_cash, s.total_sales, s.total_transactions,
                s.closed_at, s.notes, s.id);
}

Status ShiftRepository::CloseWithDeclarations(
    const domain::Shift& s, const std::vector<domain::ShiftPaymentDeclaration>& declarations) {
  return db_.WithTx([&](db::Conn& c) -> Status {
    // An error returned here ends the transaction before the shift is touched, so a shift whose
    // declarations cannot be stored stays as it was.
    if (auto st = ShiftPaymentDeclarationRepository::UpsertBatch(c, s.id, declarations); !st)
      return st;
    // Runs on `c`, not on db_, so that a failure here also takes back the declarations just
    // stored.
    return Close(c, s);
  });
}

// The status is stored as the record gives it: GetOpen finds the new shift only if that is 'open'.
Status ShiftRepository::Create(const domain::Shift& s) {
  return db_.Exec(
      "INSERT INTO shifts (id, terminal_id, cashier_id, status, opening_cash, closing_cash, "
      "expected_cash, total_sales, total_transactions, opened_at, notes) VALUES (?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?)",
      s.id, s.terminal_id, s.cashier_id, s.status, s.opening_cash, s.closing_cash, s.expected_cash,
      s.total_sales, s.total_transactions, s.opened_at, s.notes);
}

Result<std::vector<domain::Shift>> ShiftRepository::GetAll() {
  static const std::string sql = SelectShifts("ORDER BY opened_at DESC");
  return db_.QueryList(sql, ScanShift);
}

Result<domain::Shift> ShiftRepository::GetByID(const std::string& id) {
  static const std::string sql = SelectShifts("WHERE id = ?");
  return db_.QueryOne(sql, ScanShift, id);
}

Result<domain::Shift> ShiftRepository::GetOpen(const std::string& terminal_id) {
  static const std::string sql =
      SelectShifts("WHERE terminal_id = ? AND status = 'open' ORDER BY opened_at DESC LIMIT 1");
  const db::Pool* pool = db_.pool().get();
  // Without a commit count nothing tells when a kept answer has aged, so each call queries.
  if (pool == nullptr || !pool->CountsCommits()) return db_.QueryOne(sql, ScanShift, terminal_id);

  // Read before the query: a commit that lands while it runs raises the count past it, so
  // the answer kept below is never taken for newer than it is.
  const uint64_t commits = pool->CommitCount();
  {
    std::lock_guard lock(open_mu_);
    // Kept at count 7 and asked again at 7, the answer is reused; a commit makes it 8 and the next
    // call queries. Only one terminal's answer is held, so another terminal's replaces it.
    if (open_ && open_->commits == commits && open_->terminal_id == terminal_id) {
      // Having no open shift is a kept answer too, given back as the same error the query gives.
      if (!open_->shift) return std::unexpected(domain::ErrNoRows());
      return *open_->shift;
    }
  }
  // The lock is free during the query, so two callers may both read; an answer stored late under
  // an older count just fails the match next time.
  auto found = db_.QueryOne(sql, ScanShift, terminal_id);
  std::optional<domain::Shift> shift;
  if (found) {
    shift = *found;
  } else if (!found.error().Is(domain::ErrNoRows())) {
    return found;
  }
  std::lock_guard lock(open_mu_);
  open_ = OpenShiftAnswer{commits, terminal_id, std::move(shift)};
  return found;
}

void ShiftRepository::ForgetOpenShift() {
  std::lock_guard lock(open_mu_);
  open_.reset();
}

Result<bool> ShiftRepository::IsOpen(db::Conn& c, const std::string& id) {
  // COUNT gives a row even when nothing matches, so an unknown id reads as 0 and not as an error.
  auto open = c.QueryInt("SELECT COUNT(*) FROM shifts WHERE id = ? AND status = 'open'", id);
  if (!open) return std::unexpected(open.error());
  return *open > 0;
}

Result<bool> ShiftRepository::IsOpen(const std::string& id) {
  return db_.WithConn([&](db::Conn& c) { return IsOpen(c, id); });
}

}  // namespace pos::sqlite
