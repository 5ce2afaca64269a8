#pragma once
// The states of the QR payment orders (table mpqr_order_states of the transaction database):
// one row per order, written when the order is created and again when its state is final. A
// later write without payload or amount keeps those of the creation.
#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/time.h"
#include "platform/db/db.h"

namespace pos::sqlite {

struct MPQROrderState {
  std::string order_id;
  std::string external_reference;
  std::string status;
  std::string status_detail;
  std::string raw_state;  // the order's state as the provider wrote it
  int64_t amount = 0;     // whole pesos
  std::string payload;    // a raw answer of the provider
  Time updated_at;        // zero: now
};

class MPQROrderStateStore {
 public:
  explicit MPQROrderStateStore(db::TxDB db) : db_(std::move(db)) {}

  // One statement; errors "mercado pago qr: order_id vacío" or the database's.
  Status Upsert(const MPQROrderState& state) const;

 private:
  db::TxDB db_;
};

}  // namespace pos::sqlite
