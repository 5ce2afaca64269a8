/*
 * Stores the latest known state of a payment order under its trimmed order id, in one
 * insert-or-update statement, so no read is needed before the write.
 */
#include "repository/sqlite/mpqr_order_state_store.h"

#include "base/text.h"

namespace pos::sqlite {

Status MPQROrderStateStore::Upsert(const MPQROrderState& s) const {
  const std::string order_id = text::Trim(s.order_id);
  if (order_id.empty()) return Fail("mercado pago qr: order_id vacío");
  // One time serves both columns of a new row; on a conflict created_at is not in the update list
  // and keeps its first value.
  const Time at = s.updated_at.IsZero() ? Time::Now() : s.updated_at;
  // status and raw_state are overwritten even by empty text; reference, detail, amount and payload
  // only by a non-empty or positive value. With 1500 stored, a write with amount 0 leaves 1500.
  return db_.Exec(
      "INSERT INTO mpqr_order_states (order_id, external_reference, status, status_detail, "
      "raw_state, amount, payload, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(order_id) DO UPDATE SET external_reference = CASE WHEN "
      "excluded.external_reference <> '' THEN excluded.external_reference "
      "ELSE mpqr_order_states.external_reference END, "
      "status = excluded.status, raw_state = excluded.raw_state, "
      "updated_at = excluded.updated_at, "
      "status_detail = CASE WHEN excluded.status_detail <> '' THEN excluded.status_detail "
      "ELSE mpqr_order_states.status_detail END, "
      "amount = CASE WHEN excluded.amount > 0 THEN excluded.amount "
      "ELSE mpqr_order_states.amount END, "
      "payload = CASE WHEN excluded.payload <> '' THEN excluded.payload "
      "ELSE mpqr_order_states.payload END",
      order_id, text::Trim(s.external_reference), text::Trim(s.status), text::Trim(s.status_detail),
      text::Trim(s.raw_state), s.amount, s.payload, at, at);
}

}  // namespace pos::sqlite
