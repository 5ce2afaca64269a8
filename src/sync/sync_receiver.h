#pragma once
// The central server's intake of the tills' envelopes: each "sale_completed" event stores its
// sale (header, lines, add-ons, payments) exactly once, together with its receipt row in
// sync_received, in one transaction; every other event type is acknowledged as a duplicate and
// leaves no trace. An event id or a sale id already stored is a duplicate, never an error, so a
// till may resend as often as it likes and two deliveries racing each other store one sale.
//
// The sale refers to its shift and cashier, which exist only on the till: it is written on a
// connection of its own with foreign keys switched off, and they are switched on again before
// that connection goes back to the pool. Time values keep the till's own offset.
//
// Thread-safety: no state of its own; any number of requests may call Receive at once (the
// write transactions serialise in the database).
#include "domain/sales.h"
#include "platform/db/db.h"
#include "sync/envelope_receiver.h"

namespace pos::sync {

class SyncReceiver final : public EnvelopeReceiver {
 public:
  explicit SyncReceiver(db::TxDB db) : db_(std::move(db)) {}

  // Errors: "event_id requerido", "payload de venta vacío", "checking dedupe: ...",
  // "decodificando venta: ...", "la venta no tiene id", "obteniendo conexión: ...",
  // "desactivando FKs: ...", "iniciando transacción: ...", "insertando venta: ...",
  // "insertando item: ...", "insertando pago: ...", "registrando recepción: ...", and the
  // commit's own error.
  Result<ReceiveResult> Receive(const domain::SyncEnvelope& envelope) override;

  // Whether sync_received holds the event.
  Result<bool> AlreadyReceived(const std::string& event_id) const;

 private:
  Result<ReceiveResult> Persist(const domain::Sale& sale, const domain::SyncEnvelope& envelope,
                                const Time& received_at) const;
  db::TxDB db_;
};

}  // namespace pos::sync
