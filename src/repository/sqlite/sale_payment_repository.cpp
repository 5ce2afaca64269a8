/*
 * Inserts payments, either on a connection of its own or inside a caller's transaction, and lists
 * those of one sale; both inserts share one statement, so they store the same columns.
 */
#include "repository/sqlite/sale_payment_repository.h"

#include "repository/sqlite/sale_tx.h"

namespace pos::sqlite {
namespace {

// The seven placeholders follow the binding order in InsertPayment.
constexpr std::string_view kInsertPayment =
    "INSERT INTO payments (id, sale_id, method, amount, reference, change_given, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

Status InsertPayment(db::Conn& c, const domain::Payment& p) {
  return c.Exec(kInsertPayment, p.id, p.sale_id, p.method, p.amount, p.reference, p.change_given,
                p.created_at);
}

// Positions match the SELECT in GetBySale; a column inserted there shifts every index after it.
domain::Payment ScanPayment(db::Row& r) {
  domain::Payment p;
  p.id = r.Text(0);
  p.sale_id = r.Text(1);
  p.method = r.Text(2);
  p.amount = r.Money(3);
  p.reference = r.Text(4);
  p.change_given = r.Money(5);
  p.created_at = r.Timestamp(6);
  return p;
}

}  // namespace

Status PaymentRepository::Create(const domain::Payment& p) {
  return db_.WithConn([&](db::Conn& c) { return InsertPayment(c, p); });
}

// Fails before writing if CallerTxConn gives no connection; otherwise the payment lasts only if
// the caller commits.
Status PaymentRepository::Create(db::Tx& tx, const domain::Payment& p) {
  auto conn = CallerTxConn(db_, tx);
  if (!conn) return std::unexpected(conn.error());
  return InsertPayment(**conn, p);
}

Result<std::vector<domain::Payment>> PaymentRepository::GetBySale(const std::string& sale_id) {
  // A sale's payments share one clock reading: insertion order breaks the tie.
  return db_.QueryList(
      "SELECT id, sale_id, method, amount, reference, change_given, created_at FROM payments "
      "WHERE sale_id = ? ORDER BY created_at, rowid",
      ScanPayment, sale_id);
}

}  // namespace pos::sqlite
