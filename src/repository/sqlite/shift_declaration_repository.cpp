/*
 * Stores what was declared and what was actually there for each payment method of a shift, with
 * one row per shift and method. GetByShift reads the rows back in method order, and both
 * UpsertBatch forms end in the same prepared statement, run once per declaration.
 */
#include "repository/sqlite/shift_declaration_repository.h"

namespace pos::sqlite {
namespace {

// Reads by position, so the order must match the column list in GetByShift.
domain::ShiftPaymentDeclaration ScanDeclaration(db::Row& r) {
  domain::ShiftPaymentDeclaration d;
  d.id = r.Text(0);
  d.shift_id = r.Text(1);
  d.method = r.Text(2);
  d.declared_amount = r.Money(3);
  d.actual_amount = r.Money(4);
  d.created_at = r.Timestamp(5);
  d.updated_at = r.Timestamp(6);
  return d;
}

}  // namespace

Result<std::vector<domain::ShiftPaymentDeclaration>> ShiftPaymentDeclarationRepository::GetByShift(
    const std::string& shift_id) {
  return db_.QueryList(
      "SELECT id, shift_id, method, declared_amount, actual_amount, created_at, updated_at FROM "
      "shift_payment_declarations WHERE shift_id = ? ORDER BY method",
      ScanDeclaration, shift_id);
}

Status ShiftPaymentDeclarationRepository::UpsertBatch(
    const std::string& shift_id, const std::vector<domain::ShiftPaymentDeclaration>& declarations) {
  return db_.WithTx(
      [&](db::Conn& c) -> Status { return UpsertBatch(c, shift_id, declarations); });
}

Status ShiftPaymentDeclarationRepository::UpsertBatch(
    db::Conn& c, const std::string& shift_id,
    const std::vector<domain::ShiftPaymentDeclaration>& declarations) {
  return c.WithTx([&](db::Conn& c) -> Status {
    // On a repeated shift and method the stored id and created_at stay, and only the amounts and
    // updated_at change.
    auto st = c.Prepare(
        "INSERT INTO shift_payment_declarations (id, shift_id, method, declared_amount, "
        "actual_amount, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON "
        "CONFLICT(shift_id, method) DO UPDATE SET declared_amount = excluded.declared_amount, "
        "actual_amount = excluded.actual_amount, updated_at = excluded.updated_at");
    if (!st) return std::unexpected(st.error());
    for (const auto& d : declarations) {
      if (auto s = st->Reset(); !s) return s;
      // The `shift_id` argument is bound, not the declaration's own field, so the whole batch
      // lands on one shift.
      if (auto s = st->BindAll(d.id, shift_id, d.method, d.declared_amount, d.actual_amount,
                               d.created_at, d.updated_at);
          !s) {
        return s;
      }
      if (auto n = st->Run(); !n) return std::unexpected(n.error());
    }
    return Ok();
  });
}

}  // namespace pos::sqlite
