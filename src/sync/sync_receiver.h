#pragma once
// The central server's intake of the tills' envelopes: each "sale_completed" event stores its
// sale (header, lines, add-ons, payments) exactly once, together with its receipt row in
// sync_received, in one transaction; every other event type is acknowledged as a duplicate and
// leaves no trace. An event resent with its sale, or a sale id already stored for the same till,
// is a duplicate, never an error, so a till may resend as often as it likes and two deliveries
// racing each other store one sale. An event id already stored for another sale (another till's,
// or another of the same till) is refused (ErrEventTaken): its sale is not the one stored, so
// the sender must not take it as delivered.
//
// Nothing is stored before the envelope's texts and the sale's pass their columns' kinds
// (sale_texts.h), the sale passes CheckReceivedSale and its folio is new for its till
// and document type. The sale's shift exists only on the till: the centre keeps a closed shift
// row of that id for the till's terminal (written with the first sale that names it), so every
// row keeps the schema's references. Time values keep the till's own offset.
//
// A refusal (the envelope can never be stored) is logged once per till and folio, on one line
// with every peer text in it quoted (text::Quote); a storage failure that may pass carries
// ErrTryLater and is not logged here.
//
// Thread-safety: any number of requests may call Receive at once (the write transactions
// serialise in the database; the refusal log has its own lock).
#include <functional>
#include <memory>
#include <string>

#include "domain/sales.h"
#include "platform/db/db.h"
#include "sync/envelope_receiver.h"
#include "sync/refusal_log.h"

namespace pos::sync {

class SyncReceiver final : public EnvelopeReceiver {
 public:
  // `own_terminal` gives this server's own terminal id at the time of each envelope (its till
  // never sends here: an envelope in its name is refused); none for a server without one.
  // `own_company` its company id: a sale of another company is refused.
  explicit SyncReceiver(db::TxDB db, std::function<std::string()> own_terminal = {},
                        std::function<std::string()> own_company = {})
      : db_(std::move(db)),
        own_terminal_(std::move(own_terminal)),
        own_company_(std::move(own_company)) {}

  // Refusals: "event_id requerido", "payload de venta vacío", "decodificando venta: ...",
  // "la venta no tiene id", "venta rechazada: ..." (CheckEnvelopeTexts, HoldSaleTexts,
  // CheckTaxFigures, CheckReceivedSale, an empty or
  // foreign shift, a sale id stored for another till, a line, add-on or payment id another sale
  // holds, a stored row that breaks a constraint), "folio repetido: ...", "evento repetido: ..."
  // (an event id stored for another sale, ErrEventTaken). Errors that may
  // pass (ErrTryLater): "checking dedupe: ...", "obteniendo conexión: ...",
  // "iniciando transacción: ...", "insertando turno/venta/item/pago: ...",
  // "registrando recepción: ...", "confirmando venta: ...".
  Result<ReceiveResult> Receive(const domain::SyncEnvelope& envelope) override;

  // Whether any sale was ever taken in here.
  Result<bool> HasReceived() const;

 private:
  Result<ReceiveResult> Persist(const domain::Sale& sale, const domain::SyncEnvelope& envelope,
                                const Time& received_at) const;
  db::TxDB db_;
  std::function<std::string()> own_terminal_;
  std::function<std::string()> own_company_;
  // Shared by copies of the receiver.
  std::shared_ptr<RefusalLog> refusals_ = std::make_shared<RefusalLog>();
};

}  // namespace pos::sync
