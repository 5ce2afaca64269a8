#include "repository/sqlite/shift_repository.h"

#include "repository/sqlite/shift_declaration_repository.h"

#include <string>

namespace pos::sqlite {
namespace {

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
constexpr const char* kCloseShift =
    "UPDATE shifts SET status='closed', closing_cash=?, expected_cash=?, total_sales=?, "
    "total_transactions=?, closed_at=?, notes=? WHERE id=?";
}  // namespace

Status ShiftRepository::Close(const domain::Shift& s) {
  return db_.Exec(kCloseShift, s.closing_cash, s.expected_cash, s.total_sales,
                  s.total_transactions, s.closed_at, s.notes, s.id);
}

Status ShiftRepository::Close(db::Conn& c, const domain::Shift& s) {
  return c.Exec(kCloseShift, s.closing_cash, s.expected_cash, s.total_sales, s.total_transactions,
                s.closed_at, s.notes, s.id);
}

Status ShiftRepository::CloseWithDeclarations(
    const domain::Shift& s, const std::vector<domain::ShiftPaymentDeclaration>& declarations) {
  return db_.WithTx([&](db::Conn& c) -> Status {
    if (auto st = ShiftPaymentDeclarationRepository::UpsertBatch(c, s.id, declarations); !st)
      return st;
    return Close(c, s);
  });
}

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
  return db_.QueryOne(sql, ScanShift, terminal_id);
}

}  // namespace pos::sqlite
